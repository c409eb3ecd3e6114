#include "front/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace drvlist {

namespace {

void release(MappedFile& mapped) {
  if (mapped.bytes != nullptr) ::munmap(const_cast<char*>(mapped.bytes), mapped.size);
  if (mapped.fd >= 0) {
    ::fcntl(mapped.fd, F_SETLEASE, F_UNLCK);
    ::close(mapped.fd);
    // A lease break that came while the file was mapped has nothing left to stop.
    ::sigaction(SIGIO, &mapped.old_sigio, nullptr);
  }
  mapped.bytes = nullptr;
  mapped.fd = -1;
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept {
  *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release(*this);
    bytes = std::exchange(other.bytes, nullptr);
    size = std::exchange(other.size, 0);
    fd = std::exchange(other.fd, -1);
    old_sigio = other.old_sigio;
  }
  return *this;
}

MappedFile::~MappedFile() {
  release(*this);
}

bool map_leased_file(int fd, std::size_t size, MappedFile& mapped) {
  if (size == 0) return false;
  int lease_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lease_fd < 0) return false;
  // A lease break is signalled with SIGIO, whose default is to end the process; the break
  // only needs the lease given up, which happens when the run is done.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGIO, &ignore, &old);
  void* at = MAP_FAILED;
  if (::fcntl(lease_fd, F_SETLEASE, F_RDLCK) == 0) {
    at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, lease_fd, 0);
    if (at == MAP_FAILED) ::fcntl(lease_fd, F_SETLEASE, F_UNLCK);
  }
  if (at == MAP_FAILED) {
    ::close(lease_fd);
    ::sigaction(SIGIO, &old, nullptr);
    return false;
  }
  release(mapped);
  mapped.bytes = static_cast<const char*>(at);
  mapped.size = size;
  mapped.fd = lease_fd;
  mapped.old_sigio = old;
  return true;
}

}  // namespace drvlist
