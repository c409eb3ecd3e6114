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

struct Entry {
  std::string name;
  unsigned char type;  // DT_REG, DT_DIR, DT_LNK, ...; DT_UNKNOWN where the system does not say
};

// The entries of the folder open at `fd`, which it closes; false when it cannot be read.
bool entries_in(int fd, std::vector<Entry>& entries) {
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({std::string(name), entry->d_type});
  }
  bool read = errno == 0;
  ::closedir(folder);
  return read;
}

// An entry with an INF name that is a link: listed when it leads to a file, or nowhere.
bool is_listed_link(int folder, const std::string& name) {
  struct stat target {};
  return ::fstatat(folder, name.c_str(), &target, 0) != 0 || S_ISREG(target.st_mode);
}

// The kind of an entry the folder's listing did not tell (DT_UNKNOWN), from its own status;
// DT_UNKNOWN still when it is gone.
unsigned char entry_type(int folder, const std::string& name) {
  struct stat own {};
  if (::fstatat(folder, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISREG(own.st_mode)) return DT_REG;
  if (S_ISDIR(own.st_mode)) return DT_DIR;
  if (S_ISLNK(own.st_mode)) return DT_LNK;
  return DT_FIFO;  // any other kind: never listed
}

// Lists the folder open at `fd`, which it closes; false when it or a folder below it cannot be
// listed. A folder already on the path is passed over.
bool walk_folder(int fd, Walk& walk) {
  struct stat self {};
  if (::fstat(fd, &self) != 0) {
    ::close(fd);
    return false;
  }
  auto key = std::make_pair(self.st_dev, self.st_ino);
  if (std::find(walk.on_path.begin(), walk.on_path.end(), key) != walk.on_path.end()) {
    ::close(fd);
    return true;
  }
  int again = ::dup(fd);  // entries_in closes its descriptor; the entries are read through this
  std::vector<Entry> entries;
  if (again < 0 || !entries_in(fd, entries)) {
    if (again >= 0) ::close(again);
    return false;
  }
  walk.on_path.push_back(key);
  bool listed = true;
  for (const Entry& entry : entries) {
    const std::string& name = entry.name;
    unsigned char type = entry.type == DT_UNKNOWN ? entry_type(again, name) : entry.type;
    if (type == DT_UNKNOWN) {
      if (is_inf_name(name)) walk.listing.files.push_back({path_with(walk, name)});
      continue;  // gone meanwhile: reading it says so
    }
    if (type == DT_DIR) {
      walk.parts.push_back(name);
      int sub = ::openat(again, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || !walk_folder(sub, walk)) {
        if (walk.listing.failed.parts.empty()) walk.listing.failed.parts = walk.parts;
        listed = false;
        break;
      }
      walk.parts.pop_back();
    } else if (is_inf_name(name) &&
               (type == DT_REG || (type == DT_LNK && is_listed_link(again, name)))) {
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
