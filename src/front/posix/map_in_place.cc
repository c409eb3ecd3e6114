// Writing a regular map in place, as safely as it can be: the map is locked against another
// run, its room is reserved before its old bytes are touched, and the ending signals wait.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "front/posix/map_file.h"
#include "front/posix/signals.h"

namespace drvlist {

namespace {

constexpr std::size_t kCopyChunk = 1024 * 1024;

// Room for `size` bytes, checked against the file-size limit and, where the file system can,
// taken from the disk without changing the file's length.
bool reserve(int fd, std::size_t size) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur) {
    errno = EFBIG;
    return false;
  }
#if defined(DRVLIST_LINUX)
  if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL) {
    return false;
  }
#else
  (void)fd;
#endif
  return true;
}

bool write_all_at(int fd, const char* bytes, std::size_t size, off_t at) {
  return transfer_all(size, [&](std::size_t done) {
    return ::pwrite(fd, bytes + done, size - done, at + static_cast<off_t>(done));
  });
}

bool read_all_at(int fd, char* bytes, std::size_t size, off_t at) {
  return transfer_all(size, [&](std::size_t done) {
    return ::pread(fd, bytes + done, size - done, at + static_cast<off_t>(done));
  });
}

bool copy_over(int fd, const char* bytes, int from_fd, std::size_t size) {
  if (bytes != nullptr) return write_all_at(fd, bytes, size, 0);
  std::vector<char> chunk(std::min(size, kCopyChunk));
  for (std::size_t done = 0; done < size;) {
    std::size_t n = std::min(size - done, chunk.size());
    off_t at = static_cast<off_t>(done);
    if (!read_all_at(from_fd, chunk.data(), n, at) || !write_all_at(fd, chunk.data(), n, at)) {
      return false;
    }
    done += n;
  }
  return true;
}

// Holds an exclusive lock on the file while it lives; a file system without locks goes on
// without one.
struct FileLock {
  int fd;
  explicit FileLock(int locked) : fd(locked) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::flock(fd, LOCK_UN); }
};

}  // namespace

bool overwrite_in_place(int fd, const char* bytes, int from_fd, std::size_t size, bool flush) {
  HeldSignals held;
  FileLock lock(fd);
  return reserve(fd, size) && copy_over(fd, bytes, from_fd, size) &&
         ::ftruncate(fd, static_cast<off_t>(size)) == 0 && (!flush || ::fsync(fd) == 0);
}

}  // namespace drvlist
