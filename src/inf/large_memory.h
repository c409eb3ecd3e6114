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

// An allocator for the large arrays of a run, taking its memory from `allocate_bytes`.
template <typename T, void* (*allocate_bytes)(std::size_t)>
struct ArrayAllocator {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = ArrayAllocator<U, allocate_bytes>;
  };
  ArrayAllocator() = default;
  template <typename U>
  ArrayAllocator(const ArrayAllocator<U, allocate_bytes>&) {}
  T* allocate(std::size_t n) {
    void* memory = allocate_bytes(n * sizeof(T));
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, std::size_t) { std::free(memory); }
  template <typename U>
  bool operator==(const ArrayAllocator<U, allocate_bytes>&) const {
    return true;
  }
};

// Memory from malloc, which the system hands out page by page as it is touched.
inline void* allocate_plain(std::size_t bytes) {
  return std::malloc(bytes);
}

// For the arrays that are reserved for the most a text could need and fill in proportion to
// it (the index's answers, the map's lines): memory from allocate_large too. Only what is used
// costs anything, a huge page at a time where the system has them: a page fault per 2 MiB
// rather than per 4 KiB.
template <typename T>
using LargeAllocator = ArrayAllocator<T, allocate_large>;

// For the lists reserved as large that most texts hardly use (early entries, lines named in
// the map): plain malloc memory, where a few entries cost a few pages, not a huge one.
template <typename T>
using SparseAllocator = ArrayAllocator<T, allocate_plain>;

// For an array that is touched from end to end at once, such as a hash table: memory from
// allocate_large, in huge pages where the system has them, so that neither making it nor
// reaching into it at random costs a page fault or a TLB miss per 4 KiB.
template <typename T>
using WholeAllocator = ArrayAllocator<T, allocate_large>;

}  // namespace drvlist
