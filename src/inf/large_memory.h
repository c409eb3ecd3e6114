// Memory for the few large arrays of a run: the INF text and the card index.
//
// Large blocks are aligned to 2 MiB and advised for transparent huge pages. On virtual
// machines a 4 KiB page fault or TLB miss costs far more than on bare metal, and these arrays
// are either touched from end to end or probed at random, so huge pages save much of a run.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace drvlist {

// At least `bytes` of memory, or nullptr; release it with std::free.
void* allocate_large(std::size_t bytes);

// An allocator for std::vector that takes its memory from allocate_large.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(std::size_t n) {
    void* memory = allocate_large(n * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { std::free(memory); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

}  // namespace drvlist
