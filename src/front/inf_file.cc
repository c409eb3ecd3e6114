#include "front/inf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "inf/encoding.h"
#include "inf/large_memory.h"
#include "inf/text_rules.h"

namespace drvlist {

namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;

// Grows the buffer to `wanted` bytes, never past limit + 1: one byte past the limit shows a
// file too big. realloc lets large blocks grow in place, so growing never holds two copies.
bool grow(InfBytes& bytes, std::size_t& capacity, std::size_t wanted, std::size_t limit) {
  wanted = std::min(wanted, limit + 1);
  char* grown = static_cast<char*>(std::realloc(bytes.data.get(), wanted));
  if (grown == nullptr) return false;
  bytes.data.release();
  bytes.data.reset(grown);
  capacity = wanted;
  return true;
}

// A regular file read with plain reads changed while it was read when its size or its time of
// last change moved.
bool changed_while_read(int fd, const struct stat& before) {
  struct stat after {};
  return ::fstat(fd, &after) != 0 || after.st_size != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

}  // namespace

InfReadResult read_inf_file(int fd, std::size_t limit, InfBytes& bytes) {
  std::size_t capacity = 0;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > 0) {
    // A regular file's size is known: one allocation, and a last read that finds the end.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return InfReadResult::too_large;
    if (map_leased_file(fd, static_cast<std::size_t>(info.st_size), bytes.mapped)) {
      return InfReadResult::ok;
    }
    std::size_t wanted = static_cast<std::size_t>(info.st_size) + 1;
    bytes.data.reset(static_cast<char*>(allocate_large(wanted)));
    if (bytes.data == nullptr) return InfReadResult::too_large;
    capacity = wanted;
  }
  for (;;) {
    if (bytes.size == capacity &&
        !grow(bytes, capacity, std::max(capacity * 2, kFirstCapacity), limit)) {
      return InfReadResult::too_large;
    }
    ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return InfReadResult::read_failed;
    if (n == 0) {
      return regular && changed_while_read(fd, info) ? InfReadResult::read_failed
                                                     : InfReadResult::ok;
    }
    bytes.size += static_cast<std::size_t>(n);
    if (bytes.size > limit) return InfReadResult::too_large;
  }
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
    bytes = std::move(decoded);
    start = 0;
  }
  text = bytes.view().substr(start);
  return true;
}

}  // namespace drvlist
