#include "front/map_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace drvlist {

namespace {

bool close_fd(int& fd) {
  if (fd < 0) return true;
  int closed = ::close(fd);
  fd = -1;
  return closed == 0;
}

// A device's or the kernel's namespace: renaming a file there would not reach what the
// name stands for (/dev/stdout names whatever standard output is open on).
bool in_special_folder(std::string_view path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// The file the map path names, after symbolic links; empty when it cannot be found.
std::string resolved_path(const char* path) {
  struct stat link {};
  if (::lstat(path, &link) != 0) return {};
  if (!S_ISLNK(link.st_mode)) return path;
  char* resolved = ::realpath(path, nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Starts a temporary file beside the map when the map may be replaced; false to write in place.
bool start_temporary(MapFile& map, const char* path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || in_special_folder(path)) return false;
  std::string final_path = resolved_path(path);
  if (final_path.empty() || in_special_folder(final_path)) return false;
  std::string temp = folder_of(final_path) + "/.drvlist-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return false;
  map.write_fd = fd;
  map.temp_path = std::move(temp);
  map.final_path = std::move(final_path);
  return true;
}

// The old map's owner and group where the process may set them, then its permission bits.
bool take_old_attributes(int from, int to) {
  struct stat info {};
  if (::fstat(from, &info) != 0) return false;
  if (::fchown(to, info.st_uid, info.st_gid) != 0) {
    // Not allowed to give the file away: it keeps this process's owner and group.
  }
  return ::fchmod(to, info.st_mode & 07777) == 0;
}

}  // namespace

MapFile::~MapFile() {
  if (write_fd != fd) close_fd(write_fd);
  close_fd(fd);
  if (!temp_path.empty()) ::unlink(temp_path.c_str());
}

bool open_map_file(MapFile& map, const char* path) {
  map.fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  return map.fd >= 0;
}

bool start_map_write(MapFile& map, const char* path) {
  struct stat info {};
  if (::fstat(map.fd, &info) != 0) return false;
  if (start_temporary(map, path, info)) return true;
  // In place: devices and FIFOs have nothing to empty.
  map.write_fd = map.fd;
  return !S_ISREG(info.st_mode) || ::ftruncate(map.fd, 0) == 0;
}

bool finish_map_write(MapFile& map, bool written) {
  if (map.temp_path.empty()) {
    map.write_fd = -1;
    return close_fd(map.fd) && written;
  }
  bool ready = written && take_old_attributes(map.fd, map.write_fd);
  ready = close_fd(map.write_fd) && ready;
  if (ready && ::rename(map.temp_path.c_str(), map.final_path.c_str()) == 0) {
    map.temp_path.clear();
    close_fd(map.fd);  // the old map, never written through
    return true;
  }
  return false;  // the destructor removes the temporary file
}

}  // namespace drvlist
