#include "inf/large_memory.h"

#include <sys/mman.h>

namespace drvlist {

namespace {
constexpr std::size_t kHugePage = 2 * 1024 * 1024;
}

void* allocate_large(std::size_t bytes) {
  if (bytes < 2 * kHugePage) return std::malloc(bytes == 0 ? 1 : bytes);
  std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = nullptr;
  if (::posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
  ::madvise(memory, rounded, MADV_HUGEPAGE);  // advice only: failing changes nothing
  return memory;
}

}  // namespace drvlist
