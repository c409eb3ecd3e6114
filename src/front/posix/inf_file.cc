// Reading the INF file on POSIX systems: mapped under a lease where the build has leases,
// else read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "front/platform.h"
#include "front/posix/files.h"
#include "inf/large_memory.h"

namespace drvlist {

namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;

// A regular file read with plain reads changed while it was read when its size or its time of
// last change moved.
bool changed_while_read(int fd, const struct stat& before) {
  struct stat after {};
  return ::fstat(fd, &after) != 0 || !same_size_and_time(before, after);
}

}  // namespace

void close_file(InfFile* file) {
  if (file->fd >= 0) ::close(file->fd);
  delete file;
}

InfFilePtr open_inf_file(const char* path) {
  if (closed_at_start(descriptor_named(path))) return nullptr;  // not the null device put there
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  return InfFilePtr(new InfFile{fd});
}

InfFilePtr open_pack_file(const PackPath&, const std::string& path) {
  return open_inf_file(path.c_str());
}

bool same_file_by_name(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && same_file(sa, sb);
}

bool inf_text_lost() {
  return mapped_file_lost();
}

InfReadResult read_inf_file(InfFile& inf, std::size_t limit, InfBytes& bytes, bool may_map) {
  const int fd = inf.fd;
  std::size_t capacity = 0;
  struct stat info {};
  bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular && info.st_size > 0) {
    // A regular file's size is known: one allocation, and a last read that finds the end.
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return InfReadResult::too_large;
    if (may_map && map_leased_file(fd, static_cast<std::size_t>(info.st_size), bytes.mapped)) {
      return InfReadResult::ok;
    }
    std::size_t wanted = static_cast<std::size_t>(info.st_size) + 1;
    bytes.data.reset(static_cast<char*>(allocate_large(wanted)));
    if (bytes.data == nullptr) return InfReadResult::too_large;
    capacity = wanted;
  }
  for (;;) {
    if (bytes.size == capacity &&
        !grow_inf_bytes(bytes, capacity, std::max(capacity * 2, kFirstCapacity), limit)) {
      return InfReadResult::too_large;
    }
    ssize_t n = ::read(fd, bytes.data.get() + bytes.size, capacity - bytes.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return InfReadResult::read_failed;
    if (n == 0) {
      return regular && changed_while_read(fd, info) ? InfReadResult::read_failed
                                                     : InfReadResult::ok;
    }
    bytes.size += static_cast<std::size_t>(n);
    if (bytes.size > limit) return InfReadResult::too_large;
  }
}

}  // namespace drvlist
