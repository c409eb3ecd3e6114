// Memory for the large arrays of a run.
//
// The platform layer supplies the three kinds (front/posix, front/win32). On Linux large blocks
// are aligned to 2 MiB and advised for transparent huge pages, since on virtual machines a
// 4 KiB page fault costs far more than on bare metal: about 1.7 us each on the machines this
// tool is measured on, against about 70 us to clear a whole 2 MiB page. Elsewhere each is
// plain malloc.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace drvlist {

// Each gives at least `bytes` of memory, or nullptr; release it with std::free.
//
// allocate_large: for a text that is read into memory and touched from end to end, and for
// the arrays that are reserved for the most a text could need and fill in proportion to it.
// From 4 MiB, in huge pages.
void* allocate_large(std::size_t bytes);

// allocate_whole: for an array that is touched from end to end as soon as it is made, such as
// a hash table. From 512 KiB, in huge pages: clearing one costs less than faulting in a
// quarter of it page by page.
void* allocate_whole(std::size_t bytes);

// allocate_sparse: for the lists reserved as large that most texts hardly use. Their first
// 2 MiB come page by page, so a few entries cost a few pages, not a huge one; a list that
// grows past that goes on in huge pages.
void* allocate_sparse(std::size_t bytes);

// Memory from malloc, which the system hands out page by page as it is touched: what each
// kind gives below its size for huge pages, and everywhere without them.
inline void* allocate_plain(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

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

// For the arrays that are reserved for the most a text could need and fill in proportion to
// it (the index's answers, the map's lines). Only what is used costs anything, a huge page at
// a time where the system has them: a page fault per 2 MiB rather than per 4 KiB.
template <typename T>
using LargeAllocator = ArrayAllocator<T, allocate_large>;

// For the lists reserved as large that most texts hardly use (early entries, entries passed
// by, lines named in the map).
template <typename T>
using SparseAllocator = ArrayAllocator<T, allocate_sparse>;

// For an array that is touched from end to end at once, such as a hash table: in huge pages
// where the system has them, so that neither making it nor reaching into it at random costs a
// page fault or a TLB miss per 4 KiB.
template <typename T>
using WholeAllocator = ArrayAllocator<T, allocate_whole>;

}  // namespace drvlist
