// Listing a driver pack's INF files on POSIX systems: every folder is opened relative to the
// one above it, without following a link, and read whole before its subfolders are entered.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "front/platform.h"

namespace drvlist {

namespace {

struct Walk {
  PackListing& listing;
  std::vector<std::pair<dev_t, ino_t>> on_path;  // the folders entered, to the one listed
  std::vector<std::string> parts;                // the path below the pack's folder
};

PackPath path_with(const Walk& walk, const std::string& name) {
  PackPath path{walk.parts};
  path.parts.push_back(name);
  return path;
}

// The names in the folder open at `fd`, which it closes; false when it cannot be read.
bool names_in(int fd, std::vector<std::string>& names) {
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  bool read = errno == 0;
  ::closedir(folder);
  return read;
}

// An entry with an INF name: listed unless it is a link to something other than a file.
bool is_listed_file(int folder, const std::string& name, const struct stat& own) {
  if (S_ISREG(own.st_mode)) return true;
  if (!S_ISLNK(own.st_mode)) return false;
  struct stat target {};
  return ::fstatat(folder, name.c_str(), &target, 0) != 0 || S_ISREG(target.st_mode);
}

bool walk_folder(int fd, Walk& walk) {
  struct stat self {};
  if (::fstat(fd, &self) != 0) {
    ::close(fd);
    return false;
  }
  int again = ::dup(fd);  // names_in closes its descriptor; the entries are read through this
  std::vector<std::string> names;
  if (again < 0 || !names_in(fd, names)) {
    if (again >= 0) ::close(again);
    return false;
  }
  walk.on_path.emplace_back(self.st_dev, self.st_ino);
  bool listed = true;
  for (const std::string& name : names) {
    struct stat own {};
    if (::fstatat(again, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      if (is_inf_name(name)) walk.listing.files.push_back({path_with(walk, name)});
      continue;  // gone meanwhile: reading it says so
    }
    if (S_ISDIR(own.st_mode)) {
      auto key = std::make_pair(own.st_dev, own.st_ino);
      if (std::find(walk.on_path.begin(), walk.on_path.end(), key) != walk.on_path.end()) {
        continue;
      }
      walk.parts.push_back(name);
      int sub = ::openat(again, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !walk_folder(sub, walk)) {
        if (walk.listing.failed.parts.empty()) walk.listing.failed.parts = walk.parts;
        listed = false;
        break;
      }
      walk.parts.pop_back();
    } else if (is_inf_name(name) && is_listed_file(again, name, own)) {
      walk.listing.files.push_back({path_with(walk, name)});
    }
  }
  walk.on_path.pop_back();
  ::close(again);
  return listed;
}

}  // namespace

PackResult list_pack(const char* folder, PackListing& listing) {
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOTDIR || errno == ENOENT ? PackResult::not_a_folder : PackResult::failed;
  Walk walk{listing, {}, {}};
  if (!walk_folder(fd, walk)) return PackResult::failed;
  std::sort(listing.files.begin(), listing.files.end(), comes_before);
  return PackResult::listed;
}

}  // namespace drvlist
