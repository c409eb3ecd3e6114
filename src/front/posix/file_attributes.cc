// What a file written for the map takes from the map, so that writing it never changes who
// may read it: a folder's default ACL or inode flags must not reach the new map.
#include <sys/stat.h>
#include <unistd.h>
#if defined(DRVLIST_LINUX)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <string>
#include <string_view>

#include "front/posix/files.h"

namespace drvlist {

namespace {

#if defined(DRVLIST_LINUX)

// The names of a file's extended attributes, each ending in a NUL; false when they cannot be
// read (a file system without any gives none).
bool attribute_names(int fd, std::string& names) {
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP || errno == ENOSYS;
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return true;
    size = ::flistxattr(fd, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      return true;
    }
    if (errno != ERANGE) return false;  // the list grew meanwhile: read it again
  }
}

bool has_name(std::string_view names, std::string_view name) {
  for (std::size_t at = 0; at < names.size();) {
    std::size_t end = names.find('\0', at);
    if (end == std::string_view::npos) end = names.size();
    if (names.substr(at, end - at) == name) return true;
    at = end + 1;
  }
  return false;
}

// A security label the process may not set stays as the system gave it.
bool may_stay(const char* name) {
  return std::string_view(name).starts_with("security.") && (errno == EPERM || errno == EACCES);
}

// 1 when the file at `to` has exactly the extended attributes of the one at `from` (ACLs are
// stored as such), 0 when one could not be read, given or removed.
int copy_extended_attributes(int from, int to) {
  std::string old_names;
  std::string new_names;
  if (!attribute_names(from, old_names) || !attribute_names(to, new_names)) return 0;
  for (std::size_t at = 0; at < new_names.size();
       at += std::string_view(&new_names[at]).size() + 1) {
    const char* name = &new_names[at];
    if (!has_name(old_names, name) && ::fremovexattr(to, name) != 0 && !may_stay(name)) return 0;
  }
  std::string value;
  for (std::size_t at = 0; at < old_names.size();
       at += std::string_view(&old_names[at]).size() + 1) {
    const char* name = &old_names[at];
    ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return 0;
    value.resize(static_cast<std::size_t>(size));
    size = ::fgetxattr(from, name, value.data(), value.size());
    if (size < 0) return 0;
    if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0 &&
        !may_stay(name)) {
      return 0;
    }
  }
  return 1;
}

// The inode flags (chattr) a file's owner may set, copied before the data goes in: 1 when
// copied or the file system has none, 0 when refused.
int copy_inode_flags(int from, int to) {
  constexpr int kOwnersFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL | FS_COMPR_FL |
                               FS_NOCOMP_FL | FS_NOCOW_FL | FS_SECRM_FL | FS_UNRM_FL;
  int old_flags = 0;
  int new_flags = 0;
  if (::ioctl(from, FS_IOC_GETFLAGS, &old_flags) != 0 ||
      ::ioctl(to, FS_IOC_GETFLAGS, &new_flags) != 0) {
    return 1;  // no inode flags here
  }
  int wanted = (new_flags & ~kOwnersFlags) | (old_flags & kOwnersFlags);
  if (wanted == new_flags || ::ioctl(to, FS_IOC_SETFLAGS, &wanted) == 0) return 1;
  return 0;
}

#else

int copy_extended_attributes(int, int) {
  return 1;
}

int copy_inode_flags(int, int) {
  return 1;
}

#endif

// Owner and group: 1 when given, 0 when refused, -1 on a failure.
int take_owner(const struct stat& old, int to) {
  struct stat fresh {};
  if (::fstat(to, &fresh) != 0) return -1;
  if ((old.st_uid == fresh.st_uid && old.st_gid == fresh.st_gid) ||
      ::fchown(to, old.st_uid, old.st_gid) == 0) {
    return 1;
  }
  return errno == EPERM ? 0 : -1;
}

}  // namespace

int take_attributes_for_map(int from, int to) {
  struct stat old {};
  if (::fstat(from, &old) != 0) return -1;
  int result = copy_inode_flags(from, to);
  if (result == 1) result = copy_extended_attributes(from, to);
  if (result == 1) result = take_owner(old, to);
  if (result == 1 && ::fchmod(to, old.st_mode & 07777) != 0) result = errno == EPERM ? 0 : -1;
  return result;
}

int take_attributes_for_backup(int from, int to) {
  struct stat old {};
  if (::fstat(from, &old) != 0) return -1;
  // Made with mode 0600: it is widened to the map's read and write bits only once nothing
  // else can let more people read it.
  if (copy_extended_attributes(from, to) == 1 && take_owner(old, to) == 1 &&
      ::fchmod(to, old.st_mode & 0666) != 0) {
    return -1;
  }
  return 1;
}

}  // namespace drvlist
