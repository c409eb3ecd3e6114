// The INF file in memory, once, whole: the bytes that front/platform.h reads (a regular file
// mapped where it can be leased, front/mapped_file.h; anything else read), and the text they
// hold.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "front/mapped_file.h"

namespace drvlist {

// The largest INF file the tool reads; larger ones are refused as too big for memory.
inline constexpr std::size_t kMaxInfBytes = std::size_t{256} * 1024 * 1024;

struct FreeBytes {
  void operator()(char* bytes) const { std::free(bytes); }
};

struct InfBytes {
  std::unique_ptr<char[], FreeBytes> data;  // the bytes, when they were read
  std::size_t size = 0;
  MappedFile mapped;  // the bytes, when the file is mapped

  std::string_view view() const {
    if (mapped.bytes != nullptr) return std::string_view(mapped.bytes, mapped.size);
    return std::string_view(data.get(), size);
  }
};

enum class InfReadResult { ok, read_failed, too_large };

// For the readers of front/platform.h: grows the buffer to `wanted` bytes, never past limit + 1
// (one byte past the limit shows a file too big). realloc lets large blocks grow in place, so
// growing never holds two copies. False when there is no memory.
bool grow_inf_bytes(InfBytes& bytes, std::size_t& capacity, std::size_t wanted, std::size_t limit);

// Turns the bytes into INF text: UTF-16 with a byte-order mark is decoded to UTF-8, a UTF-8
// mark is skipped; the DOS text rules apply later, as the text is read. The view lives as long
// as `bytes`. Returns false when there is no memory for the decoded text.
bool prepare_inf_text(InfBytes& bytes, std::string_view& text);

}  // namespace drvlist
