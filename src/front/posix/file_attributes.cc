// What a replacing file takes from the file it replaces, so that replacing the map never
// changes who may read it.
#include <sys/stat.h>
#include <unistd.h>
#if defined(DRVLIST_LINUX)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <string>

#include "front/posix/map_file.h"

namespace drvlist {

namespace {

// 1 when every extended attribute (ACLs are stored as such) was copied, or the system has
// none; 0 when one could not be read or given.
int copy_extended_attributes(int from, int to) {
#if defined(DRVLIST_LINUX)
  std::string names;
  for (;;) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == ENOSYS ? 1 : 0;
    if (size == 0) return 1;
    names.resize(static_cast<std::size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<std::size_t>(size));
      break;
    }
    if (errno != ERANGE) return 0;  // the list grew meanwhile: read it again
  }
  std::string value;
  for (std::size_t at = 0; at < names.size();
       at += std::char_traits<char>::length(&names[at]) + 1) {
    const char* name = &names[at];
    ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) return 0;
    value.resize(static_cast<std::size_t>(size));
    size = ::fgetxattr(from, name, value.data(), value.size());
    if (size < 0 || ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
      return 0;
    }
  }
#else
  (void)from;
  (void)to;
#endif
  return 1;
}

}  // namespace

int take_old_attributes(int from, int to) {
  struct stat old {};
  struct stat fresh {};
  if (::fstat(from, &old) != 0 || ::fstat(to, &fresh) != 0) return -1;
  if ((old.st_uid != fresh.st_uid || old.st_gid != fresh.st_gid) &&
      ::fchown(to, old.st_uid, old.st_gid) != 0) {
    return errno == EPERM ? 0 : -1;
  }
  if (::fchmod(to, old.st_mode & 07777) != 0) return errno == EPERM ? 0 : -1;
  return copy_extended_attributes(from, to);
}

}  // namespace drvlist
