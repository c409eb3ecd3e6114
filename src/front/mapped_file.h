// A regular file mapped read-only into memory, guarded by a read lease.
//
// Mapping the INF file spares copying it and zeroing fresh memory for it: the pages already
// in the page cache are used as they are. A mapped file that shrinks while it is read would
// stop the process with SIGBUS where the pages went, so the file is mapped only under a read
// lease: another process that opens it for writing or truncates it then waits (up to the
// system's lease-break time, 45 s by default) until the mapping is gone. Where no lease can be
// had (a file that is open for writing, one that belongs to another user, a file system
// without leases) the file is not mapped and the caller reads it instead.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string_view>

namespace drvlist {

struct MappedFile {
  const char* bytes = nullptr;
  std::size_t size = 0;
  int fd = -1;  // a duplicate of the file's descriptor, which holds the lease
  struct sigaction old_sigio {};

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();  // unmaps, then gives up the lease
};

// Maps the `size` bytes of the regular file open read-only at fd. False, with nothing
// changed, when it cannot be leased or mapped.
bool map_leased_file(int fd, std::size_t size, MappedFile& mapped);

}  // namespace drvlist
