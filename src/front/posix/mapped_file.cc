#include "front/mapped_file.h"
#include "front/posix/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace drvlist {

#if defined(DRVLIST_LINUX)

namespace {

// The one guarded mapping, as the signal handlers see it.
struct Guard {
  char* volatile bytes = nullptr;
  volatile std::size_t length = 0;  // the mapped length, whole pages
  volatile int fd = -1;
  struct stat before {};  // the file when it was mapped
  volatile sig_atomic_t lost = 0;
  volatile sig_atomic_t copied = 0;
};

Guard guard;
struct sigaction old_sigio {};
struct sigaction old_sigbus {};

std::size_t whole_pages(std::size_t size) {
  std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

bool changed_since_mapped(int fd) {
  struct stat now {};
  return ::fstat(fd, &now) != 0 || !same_size_and_time(guard.before, now);
}

// Rule 1: the lease is being broken. Everything here is a system call or memcpy.
void on_lease_break(int) {
  char* bytes = guard.bytes;
  std::size_t length = guard.length;
  if (bytes == nullptr || guard.copied) return;
  void* copy = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (copy == MAP_FAILED) return;  // the lease runs out, and rule 2 answers
  std::memcpy(copy, bytes, length);
  if (changed_since_mapped(guard.fd)) guard.lost = 1;
  if (::mremap(copy, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, bytes) == MAP_FAILED) {
    ::munmap(copy, length);
    return;
  }
  guard.copied = 1;
  ::fcntl(guard.fd, F_SETLEASE, F_UNLCK);
}

// Rule 2: a page of the mapping is gone. The fault is the mapping's when it lies in it, or,
// where the address given is not to be trusted (emulators), when the mapped file has shrunk.
// Any other SIGBUS is a fault of its own and ends the process as it would have.
bool fault_is_mapping(const char* at) {
  const char* bytes = guard.bytes;
  if (bytes == nullptr) return false;
  if (at >= bytes && at < bytes + guard.length) return true;
  struct stat now {};
  return ::fstat(guard.fd, &now) == 0 && now.st_size < guard.before.st_size;
}

void on_bus_error(int signal, siginfo_t* info, void*) {
  if (fault_is_mapping(static_cast<const char*>(info->si_addr)) &&
      ::mmap(guard.bytes, guard.length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
             0) != MAP_FAILED) {
    guard.lost = 1;
    return;
  }
  ::signal(signal, SIG_DFL);
}

}  // namespace

void guard_mapping(const char* bytes, std::size_t size, int fd) {
  guard.lost = 0;
  guard.copied = 0;
  ::fstat(fd, &guard.before);
  guard.fd = fd;
  guard.length = whole_pages(size);
  guard.bytes = const_cast<char*>(bytes);
  struct sigaction on_break {};
  on_break.sa_handler = on_lease_break;
  on_break.sa_flags = SA_RESTART;
  ::sigaction(SIGIO, &on_break, &old_sigio);
  struct sigaction on_bus {};
  on_bus.sa_sigaction = on_bus_error;
  on_bus.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
  ::sigaction(SIGBUS, &on_bus, &old_sigbus);
}

void end_mapping_guard() {
  if (guard.bytes == nullptr) return;
  ::sigaction(SIGIO, &old_sigio, nullptr);
  ::sigaction(SIGBUS, &old_sigbus, nullptr);
  guard.bytes = nullptr;
  guard.fd = -1;
}

bool mapped_file_lost() {
  return guard.lost != 0;
}

namespace {

void release(MappedFile& mapped) {
  if (mapped.bytes != nullptr) {
    end_mapping_guard();
    ::munmap(const_cast<char*>(mapped.bytes), mapped.size);
  }
  if (mapped.fd >= 0) {
    ::fcntl(mapped.fd, F_SETLEASE, F_UNLCK);
    ::close(mapped.fd);
  }
  mapped.bytes = nullptr;
  mapped.fd = -1;
}

// Maps every page of a new mapping at once. First the mapping is marked for huge pages: where
// the file is read from disk now, the system then reads it in 2 MiB folios, which this
// mapping and every later one of the file map 2 MiB at a time rather than 4 KiB at a time
// (126 MB: 0.2 ms to map and 0.1 to unmap, against 5 ms and more). Both are advice: where
// either fails, the pages come in as they are first read.
void populate_mapping(void* at, std::size_t size) {
  ::madvise(at, size, MADV_HUGEPAGE);
  ::madvise(at, size, MADV_POPULATE_READ);
}

}  // namespace

bool map_leased_file(int fd, std::size_t size, MappedFile& mapped) {
  if (size == 0) return false;
  int lease_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (lease_fd < 0) return false;
  release(mapped);
  // A break can be signalled as soon as the lease is taken, so the mapping and its guard come
  // first; a file that changed before the lease held is read instead.
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, lease_fd, 0);
  if (at == MAP_FAILED) {
    ::close(lease_fd);
    return false;
  }
  populate_mapping(at, size);
  guard_mapping(static_cast<const char*>(at), size, lease_fd);
  if (::fcntl(lease_fd, F_SETLEASE, F_RDLCK) != 0 || ::fstat(lease_fd, &guard.before) != 0 ||
      guard.before.st_size != static_cast<off_t>(size)) {
    ::fcntl(lease_fd, F_SETLEASE, F_UNLCK);
    end_mapping_guard();
    ::munmap(at, size);
    ::close(lease_fd);
    return false;
  }
  mapped.bytes = static_cast<const char*>(at);
  mapped.size = size;
  mapped.fd = lease_fd;
  return true;
}

#else

// Without leases a mapped file could shrink under the run: the file is read instead.
namespace {
void release(MappedFile&) {}
}  // namespace

bool map_leased_file(int, std::size_t, MappedFile&) {
  return false;
}

bool mapped_file_lost() {
  return false;
}

void guard_mapping(const char*, std::size_t, int) {}
void end_mapping_guard() {}

#endif

MappedFile::MappedFile(MappedFile&& other) noexcept {
  *this = std::move(other);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release(*this);
    bytes = std::exchange(other.bytes, nullptr);
    size = std::exchange(other.size, 0);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

MappedFile::~MappedFile() {
  release(*this);
}

}  // namespace drvlist
