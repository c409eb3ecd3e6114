#include "inf/large_memory.h"

namespace drvlist {

void* allocate_large(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

}  // namespace drvlist
