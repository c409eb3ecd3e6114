/*
 * Large, whole and sparse requests all get the same plain allocation on Windows.
 */
#include "inf/large_memory.h"

namespace drvlist {

void* allocate_large(std::size_t bytes) {
  return allocate_plain(bytes);
}

void* allocate_whole(std::size_t bytes) {
  return allocate_plain(bytes);
}

void* allocate_sparse(std::size_t bytes) {
  return allocate_plain(bytes);
}

}  // namespace drvlist
