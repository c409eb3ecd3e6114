#include "inf/large_memory.h"

#include <sys/mman.h>

namespace drvlist {

namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

// Memory aligned to a huge page and advised for huge pages from `plain_front` bytes on, which
// come page by page.
void* allocate_huge(std::size_t bytes, std::size_t plain_front) {
  std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = nullptr;
  if (::posix_memalign(&memory, kHugePage, rounded) != 0) return nullptr;
  // Advice only: failing changes nothing.
  ::madvise(static_cast<char*>(memory) + plain_front, rounded - plain_front, MADV_HUGEPAGE);
  return memory;
}

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < 2 * kHugePage) return allocate_plain(bytes);
  return allocate_huge(bytes, 0);
}

void* allocate_whole(std::size_t bytes) {
  if (bytes < kHugePage / 4) return allocate_plain(bytes);
  return allocate_huge(bytes, 0);
}

void* allocate_sparse(std::size_t bytes) {
  if (bytes < 2 * kHugePage) return allocate_plain(bytes);
  return allocate_huge(bytes, kHugePage);
}

}  // namespace drvlist
