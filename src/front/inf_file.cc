#include "front/inf_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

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

// A buffer for a file whose size is known. Large ones are aligned to and advised for huge
// pages: on virtual machines every 4 KiB page fault costs microseconds, and the text is
// touched from end to end.
bool allocate_known_size(InfBytes& bytes, std::size_t& capacity, std::size_t wanted) {
  constexpr std::size_t kHugePage = 2 * 1024 * 1024;
  if (wanted < 2 * kHugePage) return grow(bytes, capacity, wanted, wanted);
  std::size_t rounded = (wanted + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = nullptr;
  if (::posix_memalign(&memory, kHugePage, rounded) != 0) return false;
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  bytes.data.reset(static_cast<char*>(memory));
  capacity = wanted;
  return true;
}

}  // namespace

InfReadResult read_inf_file(int fd, std::size_t limit, InfBytes& bytes) {
  std::size_t capacity = 0;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // A regular file's size is known: one allocation, and a last read that finds the end.
    std::size_t wanted = std::min(static_cast<std::size_t>(info.st_size), limit) + 1;
    if (!allocate_known_size(bytes, capacity, wanted)) return InfReadResult::too_large;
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
