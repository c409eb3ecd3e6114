// The map file: opened first, replaced whole at the end.
//
//  1. The map path is opened for writing when the run starts (created when missing, 0666 less
//     the umask); nothing in it changes until the new map is complete.
//  2. A regular file with one name, outside /dev and /proc, is replaced: its name is resolved
//     once, right after opening, through every symbolic link, and must name the file opened;
//     its folder is then held open and everything is done relative to it. The new map goes to
//     a temporary file in that folder (without a name until it is complete, where the system
//     has that), which takes the old map's owner, group, permission bits and extended
//     attributes (ACLs among them) by its own descriptor, is flushed when the old map had any
//     bytes, and is renamed over the resolved name, which must still name the file opened.
//     A temporary file that the folder refuses for any reason but permission, or a name that
//     no longer names the file opened, ends the write as failed, with the old map untouched.
//  3. Written in place: a file with more than one name, one under /dev or /proc, a folder
//     that refuses a new file for lack of permission, a map whose owner, group or attributes
//     the new file cannot take, and a rename refused for a reason the map itself does not have
//     (a sticky folder, a bind-mounted map). The whole new map is ready first (in the
//     temporary file, or in memory); the map is then locked, its room reserved (a full disk or
//     a file-size limit fails while the old map is whole), overwritten from its start, cut to
//     its new length and flushed, with the ending signals held back.
//  4. Anything else (a device, a FIFO) is written to as a stream, as it comes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "front/platform.h"

namespace drvlist {

enum class MapWrite { replace, in_place, stream };

struct MapFile {
  int fd = -1;  // the map path, opened for writing
  MapWrite how = MapWrite::stream;
  dev_t device = 0;  // the file opened
  ino_t inode = 0;
  bool had_bytes = false;  // a non-empty regular file at the start: the new map is flushed
  bool moved = false;      // the resolved name did not name the file opened
  int folder_fd = -1;      // replace: the folder of the resolved name
  std::string name;        // replace: the resolved name in that folder
  int temp_fd = -1;        // replace: the temporary file
  std::string temp_name;   // its name in the folder; empty while it has none
  MapFile() = default;
  MapFile(const MapFile&) = delete;
  MapFile& operator=(const MapFile&) = delete;
  ~MapFile();  // closes what is open and removes a temporary file left over
};

// open_map_file (front/platform.h) applies rule 1 and resolves the name for rule 2;
// start_map_write points the sink at the temporary file, at the map itself (a stream), or at
// memory (in place), and is false when no temporary file can be had (rule 2).

// Whether `info` is that of the file the map path opened.
inline bool is_map(const struct stat& info, const MapFile& map) {
  return info.st_dev == map.device && info.st_ino == map.inode;
}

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

// Writes `size` bytes, from `bytes` or else from the file at from_fd, over the regular file
// at fd, as rule 3 says. Sets errno and returns false when it cannot.
bool overwrite_in_place(int fd, const char* bytes, int from_fd, std::size_t size, bool flush);

// Gives the file at `to` the owner, group, permission bits and extended attributes of the
// file at `from`: 1 when it has them all, 0 when some cannot be given, -1 on a failure.
int take_old_attributes(int from, int to);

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

}  // namespace drvlist
