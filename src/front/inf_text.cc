/*
 * Grows the buffer a file is read into, and turns the complete bytes into a text view, decoding
 * marked UTF-16 into a second buffer.
 */
#include "front/inf_file.h"

#include <algorithm>
#include <cstdlib>
#include "inf/encoding.h"
#include "inf/large_memory.h"

namespace drvlist {

bool grow_inf_bytes(InfBytes& bytes, std::size_t& capacity, std::size_t wanted, std::size_t limit) {
  wanted = std::min(wanted, limit + 1);
  char* grown = static_cast<char*>(std::realloc(bytes.data.get(), wanted));
  if (grown == nullptr) return false;
  // realloc has already freed or reused the old block, so the pointer is dropped without freeing
  // it; after a failure bytes still owns that block.
  bytes.data.release();
  bytes.data.reset(grown);
  capacity = wanted;
  return true;
}

bool prepare_inf_text(InfBytes& bytes, std::string_view& text) {
  std::string_view raw = bytes.view();
  InfEncoding encoding = detect_encoding(raw);
  std::size_t start = mark_length(encoding);
  if (encoding == InfEncoding::utf16_le || encoding == InfEncoding::utf16_be) {
    std::string_view units = raw.substr(start);
    InfBytes decoded;
    decoded.data.reset(static_cast<char*>(allocate_large(utf8_room_for_utf16(units.size()))));
    if (decoded.data == nullptr) return false;
    decoded.size = decode_utf16(units, encoding == InfEncoding::utf16_be, decoded.data.get());
    // From here raw and units must not be used, as the bytes they view are replaced.
    bytes = std::move(decoded);
    start = 0;
  }
  text = bytes.view().substr(start);
  return true;
}

}  // namespace drvlist
