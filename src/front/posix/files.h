// What the POSIX implementation of front/platform.h and front/map_system.h shares between
// its files.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace drvlist {

// Calls `transfer(done)`, which moves bytes from offset `done` on and returns how many (as
// read, write, pread and pwrite do), until all `size` bytes are moved; false when a call fails
// or moves nothing. An interrupted call is made again.
template <typename Transfer>
bool transfer_all(std::size_t size, Transfer transfer) {
  for (std::size_t done = 0; done < size;) {
    ssize_t n = transfer(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Writes all `size` bytes to the descriptor `handle`: the sinks' write on POSIX systems.
bool write_to_descriptor(std::intptr_t handle, const char* bytes, std::size_t size);

// The descriptor that a path such as /dev/stdout, /dev/fd/N or /proc/self/fd/N names, or -1.
int descriptor_named(const char* path);

// Whether standard descriptor `fd` (0, 1 or 2) was closed when the process started: it is
// open on the null device now, and a path that names it must not reach that.
bool closed_at_start(int fd);

inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The same size and time of last change: a file that differs in either has changed.
inline bool same_size_and_time(const struct stat& a, const struct stat& b) {
#if defined(__APPLE__)
  return a.st_size == b.st_size && a.st_mtimespec.tv_sec == b.st_mtimespec.tv_sec &&
         a.st_mtimespec.tv_nsec == b.st_mtimespec.tv_nsec;
#else
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

struct InfFile {
  int fd = -1;
};

// The attributes a file written for the map takes from the map at `from`. The new map: owner,
// group, permission bits, extended attributes (ACLs among them) exactly, those the map lacks
// removed, and the inode flags its owner may set: 1 when it has them all, 0 when one is
// refused, -1 on a failure. The backup: the same, but a mode no wider than 0600 where an
// attribute cannot be matched; never refused.
int take_attributes_for_map(int from, int to);
int take_attributes_for_backup(int from, int to);

}  // namespace drvlist
