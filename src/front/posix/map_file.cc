#include "front/posix/map_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <utility>

#include "front/posix/signals.h"

namespace drvlist {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A device's or the kernel's namespace: renaming a file there would not reach what the
// name stands for (/dev/stdout names whatever standard output is open on).
bool in_special_folder(std::string_view path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

bool refused_for_permission(int error) {
  return error == EACCES || error == EPERM;
}

// The resolved name names the file opened: checked once it is found, and again just before
// the rename.
bool still_names_opened(const MapFile& map) {
  struct stat named {};
  return ::fstatat(map.folder_fd, map.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         is_map(named, map);
}

// Rule 2's resolving: the folder and name that the map path comes to after every link, once
// they are seen to name the file opened. A path that cannot be resolved leaves the map to be
// written in place; one that resolves to another file marks it moved.
void resolve_replacement(MapFile& map, const char* path) {
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return;
  std::string full = resolved;
  std::free(resolved);
  if (in_special_folder(full)) return;
  std::size_t slash = full.rfind('/');
  std::string folder = slash == 0 ? "/" : full.substr(0, slash);
  map.folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (map.folder_fd < 0) return;
  map.name = full.substr(slash + 1);
  if (still_names_opened(map)) {
    map.how = MapWrite::replace;
  } else {
    map.moved = true;
  }
}

std::string random_temporary_name() {
  std::random_device random;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
  return std::string(".drvlist-") + digits;
}

// A fresh name for the temporary file; `make` creates or links it at the name and returns 0,
// or an errno value. Ending signals are held back until the name is noted for them.
template <typename Make>
int name_temporary(MapFile& map, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HeldSignals held;
    std::string name = random_temporary_name();
    int error = make(name);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    map.temp_name = std::move(name);
    note_temporary_file(map.folder_fd, map.temp_name.c_str());
    return 0;
  }
  return EEXIST;
}

// The temporary file, first without a name where the system has that: 0, or an errno value.
int create_temporary(MapFile& map) {
#if defined(DRVLIST_LINUX)
  map.temp_fd = ::openat(map.folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (map.temp_fd >= 0) return 0;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
#endif
  return name_temporary(map, [&](const std::string& name) {
    map.temp_fd = ::openat(map.folder_fd, name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return map.temp_fd >= 0 ? 0 : errno;
  });
}

// Gives a complete temporary file without a name its name: 0, or an errno value.
int link_temporary(MapFile& map) {
  if (!map.temp_name.empty()) return 0;
#if defined(DRVLIST_LINUX)
  return name_temporary(map, [&](const std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(map.temp_fd);
    if (::linkat(AT_FDCWD, self.c_str(), map.folder_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT &&
         ::linkat(map.temp_fd, "", map.folder_fd, name.c_str(), AT_EMPTY_PATH) == 0)) {
      return 0;
    }
    return errno;
  });
#else
  return EINVAL;  // the temporary file has a name from the start here
#endif
}

bool write_in_place_from_temporary(MapFile& map) {
  off_t size = ::lseek(map.temp_fd, 0, SEEK_END);
  return size >= 0 && overwrite_in_place(map.fd, nullptr, map.temp_fd,
                                         static_cast<std::size_t>(size), map.had_bytes);
}

bool replace(MapFile& map) {
  int attributes = take_old_attributes(map.fd, map.temp_fd);
  if (attributes < 0) return false;
  if (attributes == 0) return write_in_place_from_temporary(map);
  if (map.had_bytes && ::fsync(map.temp_fd) != 0) return false;
  if (link_temporary(map) != 0 || !still_names_opened(map)) return false;
  if (::renameat(map.folder_fd, map.temp_name.c_str(), map.folder_fd, map.name.c_str()) != 0) {
    // Refused for the folder's sake or the mount's, not the map's: the map can still be written.
    if (errno == EPERM || errno == EBUSY || errno == EXDEV) {
      return write_in_place_from_temporary(map);
    }
    return false;
  }
  forget_temporary_file();
  map.temp_name.clear();
  return !map.had_bytes || ::fsync(map.folder_fd) == 0;
}

}  // namespace

MapFile::~MapFile() {
  close_fd(temp_fd);
  if (!temp_name.empty()) ::unlinkat(folder_fd, temp_name.c_str(), 0);
  forget_temporary_file();
  close_fd(folder_fd);
  close_fd(fd);
}

void close_file(MapFile* map) {
  delete map;
}

MapFilePtr open_map_file(const char* path) {
  MapFilePtr opened(new MapFile);
  MapFile& map = *opened;
  map.fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  struct stat info {};
  if (map.fd < 0 || ::fstat(map.fd, &info) != 0) return nullptr;
  map.device = info.st_dev;
  map.inode = info.st_ino;
  if (!S_ISREG(info.st_mode)) return opened;
  map.how = MapWrite::in_place;
  map.had_bytes = info.st_size > 0;
  if (info.st_nlink == 1 && !in_special_folder(path)) resolve_replacement(map, path);
  return opened;
}

bool start_map_write(MapFile& map, TextSink& sink) {
  if (map.moved) return false;
  sink.write = map.how == MapWrite::stream ? write_to_descriptor : nullptr;
  sink.handle = map.fd;
  if (map.how != MapWrite::replace) return true;
  int error = create_temporary(map);
  if (error == 0) {
    sink.write = write_to_descriptor;
    sink.handle = map.temp_fd;
    return true;
  }
  if (!refused_for_permission(error)) return false;
  map.how = MapWrite::in_place;
  return true;
}

bool finish_map_write(MapFile& map, TextSink& sink, bool keep_old) {
  bool written = sink_flush(sink) && !keep_old;
  const std::string_view text = sink_text(sink);  // what an in-place map holds in memory
  switch (map.how) {
    case MapWrite::stream:
      return ::close(std::exchange(map.fd, -1)) == 0 && written;
    case MapWrite::in_place:
      return written && overwrite_in_place(map.fd, text.data(), -1, text.size(), map.had_bytes);
    case MapWrite::replace:
      return written && replace(map);
  }
  return false;
}

}  // namespace drvlist
