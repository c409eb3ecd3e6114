#include "inf/large_memory.h"

namespace drvlist {

namespace {

void* allocate_plain(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace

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
