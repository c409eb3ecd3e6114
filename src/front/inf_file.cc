#include "front/inf_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

}  // namespace

InfReadResult read_inf_file(int fd, std::size_t limit, InfBytes& bytes) {
  std::size_t capacity = 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // A regular file's size is known: one allocation, and a last read that finds the end.
    std::size_t wanted = static_cast<std::size_t>(info.st_size) + 1;
    if (!grow(bytes, capacity, wanted, limit)) return InfReadResult::too_large;
  }
  for (;;) {
    if (bytes.size == capacity &&
        !grow(bytes, capacity, std::max(capacity * 2, kFirstCapacity), limit)) {
      return InfReadResult::too_large;
    }
    ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return InfReadResult::read_failed;
    if (n == 0) return InfReadResult::ok;
    bytes.size += static_cast<std::size_t>(n);
    if (bytes.size > limit) return InfReadResult::too_large;
  }
}

std::string_view prepare_inf_text(InfBytes& bytes) {
  bytes.size = apply_dos_input_rules(std::span<char>(bytes.data.get(), bytes.size));
  return std::string_view(bytes.data.get(), bytes.size);
}

}  // namespace drvlist
