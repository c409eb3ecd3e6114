// A regular file mapped read-only into memory, guarded by a read lease.
//
// Mapping the INF file spares copying it and zeroing fresh memory for it: the pages already
// in the page cache are used as they are. A mapped file that another process changes or
// truncates would change the text under the run, or stop it with SIGBUS where the pages went,
// so the file is mapped only under a read lease, and the lease's break is answered at once:
//  1. another process that opens the file for writing or truncates it signals the break
//     (SIGIO); the handler copies the whole mapped text into memory of the process's own at
//     the same addresses and only then gives the lease up, so the writer goes ahead and the run
//     goes on with the text as it was;
//  2. a process that could not answer in time (stopped for longer than the system's
//     lease-break time) loses the lease; reading a page that the file no longer has then
//     raises SIGBUS, whose handler puts zeroed memory over the whole mapping; and a copy
//     taken after the file changed is no copy of the text that was read. Both mark the
//     mapping lost, and the run must then give up (mapped_file_lost).
// Where no lease can be had (a file that is open for writing, one that belongs to another
// user, a file system without leases) the file is not mapped and the caller reads it instead.
#pragma once

#include <cstddef>

namespace drvlist {

struct MappedFile {
  const char* bytes = nullptr;
  std::size_t size = 0;
  int fd = -1;  // a duplicate of the file's descriptor, which holds the lease

  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();  // unmaps, then gives up the lease
};

// Maps the `size` bytes of the regular file open read-only at fd. False, with nothing
// changed, when it cannot be leased or mapped. One file is mapped at a time.
bool map_leased_file(int fd, std::size_t size, MappedFile& mapped);

// True once the mapped text was lost or changed under the run (rule 2): what was read from
// it cannot be trusted.
bool mapped_file_lost();

// Guards `size` bytes mapped from the file at fd as rule 1 and 2 say, without a lease: the
// lease is the caller's. For the tests; map_leased_file guards its own mapping.
void guard_mapping(const char* bytes, std::size_t size, int fd);
void end_mapping_guard();

}  // namespace drvlist
