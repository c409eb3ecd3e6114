// Memory for the large arrays of a run.
//
// allocate_large is for a text that is read into memory and touched from end to end. The
// platform layer supplies it (front/posix, front/win32): on Linux large blocks are aligned to
// 2 MiB and advised for transparent huge pages, since on virtual machines a 4 KiB page fault
// costs far more than on bare metal; elsewhere it is plain malloc.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace drvlist {

// At least `bytes` of memory, or nullptr; release it with std::free.
void* allocate_large(std::size_t bytes);

// An allocator for the large arrays of a run (the index, the lists of lines). It takes plain
// malloc memory, which the system hands out page by page as it is touched: the arrays are
// reserved for the most a text could need, and only what is used costs anything.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(std::size_t n) {
    void* memory = std::malloc(n * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { std::free(memory); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

// An allocator for an array that is touched from end to end at once, such as a hash table:
// its memory comes from allocate_large, in huge pages where the system has them, so that
// neither making it nor reaching into it at random costs a page fault or a TLB miss per 4 KiB.
template <typename T>
struct WholeAllocator {
  using value_type = T;
  WholeAllocator() = default;
  template <typename U>
  WholeAllocator(const WholeAllocator<U>&) {}
  T* allocate(std::size_t n) {
    void* memory = allocate_large(n * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { std::free(memory); }
  template <typename U>
  bool operator==(const WholeAllocator<U>&) const {
    return true;
  }
};

}  // namespace drvlist
