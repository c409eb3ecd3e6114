// The steps of a map write on POSIX systems (front/map_system.h), with the Linux extras where
// the build has them: temporary files without a name until they are complete (O_TMPFILE),
// inode flags, extended attributes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(DRVLIST_LINUX)
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "front/map_system.h"
#include "front/platform.h"
#include "front/posix/files.h"
#include "front/posix/signals.h"

namespace drvlist {

namespace {

constexpr std::string_view kBackupSuffix = ".drvlist-old";
constexpr int kMaxLinks = 40;  // as the system follows them

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool refused(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

Step step_of(bool ok) {
  return ok ? Step::done : Step::failed;
}

#if defined(DRVLIST_LINUX)
// write_to_descriptor, with what the file system is told around it:
//  - `allocate`: the blocks for the bytes taken first (fallocate). Bytes written without blocks
//    are held as delayed allocations, and ext4 writes every one of those out at once, in the
//    rename, when a file is renamed over another, even an empty one: for a large new map that
//    was most of the rename's 4 to 14 ms, and the writes themselves are faster with their
//    blocks taken. Only a start: where it fails (a full disk, a file-size limit), the write
//    itself says what happens.
//  - `write_back`: the file's dirty pages set going to the disk after, without waiting for
//    them. Only a start too, whose failure the flush reports.
// So neither call's result is looked at.
template <bool allocate, bool write_back>
bool write_chunk(std::intptr_t handle, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(handle);
  if constexpr (allocate) {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) ::fallocate(fd, 0, at, static_cast<off_t>(size));
  }
  if (!write_to_descriptor(handle, bytes, size)) return false;
  if constexpr (write_back) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

// Whether the file is on ext2, ext3 or ext4 (one magic number), where bytes written without
// blocks wait for the rename. Elsewhere blocks taken ahead could cost what they do not spare:
// btrfs, say, writes into them uncompressed.
bool on_ext4(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) == 0 && info.f_type == EXT4_SUPER_MAGIC;
}
#endif

// How a sink writes to a new map's temporary file: on ext4 with its blocks taken as it goes,
// and, when it is flushed once complete, written back as it comes, where the system can, which
// leaves the flush little to wait for.
SinkWrite sink_write_for([[maybe_unused]] int fd, [[maybe_unused]] bool flushed) {
#if defined(DRVLIST_LINUX)
  if (on_ext4(fd)) return flushed ? write_chunk<true, true> : write_chunk<true, false>;
  if (flushed) return write_chunk<false, true>;
#endif
  return write_to_descriptor;
}

std::string random_temporary_name() {
  std::random_device random;
  char digits[17];
  std::snprintf(digits, sizeof digits, "%08x%08x", random(), random());
  return std::string(".drvlist-") + digits;
}

// A file the write makes in the map's folder: open, and its temporary name there while it
// has one.
struct MadeFile {
  int fd = -1;
  std::string name;
};

class PosixMapSystem final : public MapSystem {
 public:
  ~PosixMapSystem() override {
    forget_name(MapPart::temporary, true);
    forget_name(MapPart::backup, true);
    close_fd(temporary_.fd);
    close_fd(backup_.fd);
    close_fd(folder_);
    close_fd(map_);
  }

  bool open_map(const char* path, MapFacts& facts) override;
  bool is_map_stream(std::intptr_t handle) override {
    struct stat info {};
    return ::fstat(static_cast<int>(handle), &info) == 0 && same_file(info, opened_);
  }
  std::intptr_t null_stream() override { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }
  bool is_map(const InfFile& inf) override;
  Step open_folder() override;
  bool folder_takes_renames() override;
  std::string backup_path() override { return shown_folder_ + name_ + std::string(kBackupSuffix); }
  bool backup_exists() override {
    struct stat info {};
    return ::fstatat(folder_, backup_name().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
  }
  Step create(MapPart part) override;
  Step take_attributes(MapPart part) override;
  Step read_at(MapPart part, std::uint64_t at, char* bytes, std::size_t size) override {
    const int fd = fd_of(part);
    return step_of(transfer_all(size, [&](std::size_t done) {
      return ::pread(fd, bytes + done, size - done, static_cast<off_t>(at + done));
    }));
  }
  Step write_at(MapPart part, std::uint64_t at, const char* bytes, std::size_t size) override {
    const int fd = fd_of(part);
    return step_of(transfer_all(size, [&](std::size_t done) {
      return ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(at + done));
    }));
  }
  Step size_of(MapPart part, std::uint64_t& size) override {
    struct stat info {};
    if (::fstat(fd_of(part), &info) != 0) return Step::failed;
    size = static_cast<std::uint64_t>(info.st_size);
    return Step::done;
  }
  Step set_size(MapPart part, std::uint64_t size) override {
    return step_of(::ftruncate(fd_of(part), static_cast<off_t>(size)) == 0);
  }
  Step flush(MapPart part) override { return step_of(::fsync(fd_of(part)) == 0); }
  void point_sink(MapPart part, TextSink& sink) override {
    // A new map that replaces one with bytes is flushed before the rename.
    sink.write = part == MapPart::temporary ? sink_write_for(fd_of(part), opened_.st_size > 0)
                                            : write_to_descriptor;
    sink.handle = fd_of(part);
  }
  Step close_map() override { return step_of(::close(std::exchange(map_, -1)) == 0); }
  Step lock_map() override;
  void pause() override {
    struct timespec wait {};
    wait.tv_nsec = 50 * 1000 * 1000;
    ::nanosleep(&wait, nullptr);
  }
  void hold_signals(bool held) override { hold_ending_signals(held); }
  Step replace_map() override;
  Step name_backup() override;
  Step remove_backup() override {
    return step_of(::unlinkat(folder_, backup_name().c_str(), 0) == 0 || errno == ENOENT);
  }
  Step flush_folder() override { return step_of(::fsync(folder_) == 0); }

 private:
  int fd_of(MapPart part) const {
    switch (part) {
      case MapPart::map:
        return map_;
      case MapPart::temporary:
        return temporary_.fd;
      case MapPart::backup:
        return backup_.fd;
    }
    return -1;
  }
  std::string backup_name() const { return name_ + std::string(kBackupSuffix); }
  bool still_names_map() const {
    struct stat named {};
    return ::fstatat(folder_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(named, opened_);
  }
  MadeFile& made(MapPart part) { return part == MapPart::backup ? backup_ : temporary_; }
  static int slot_of(MapPart part) { return part == MapPart::backup ? 1 : 0; }
  bool read_link(int folder, const std::string& name, std::string& target) const;
  int link_unnamed(int fd, const std::string& name);
  template <typename Make>
  int name_file(MapPart part, Make make);
  void forget_name(MapPart part, bool remove);

  int map_ = -1;
  struct stat opened_ {};     // the file the map path opened
  int folder_ = -1;           // the folder of the file the map path names, after links
  std::string name_;          // that file's name in the folder
  std::string shown_folder_;  // that folder as the user would write it, with a '/' at the end
  MadeFile temporary_;
  MadeFile backup_;
  std::string path_;  // the map path as given
};

bool PosixMapSystem::read_link(int folder, const std::string& name, std::string& target) const {
  for (std::size_t room = 256;; room *= 2) {
    target.resize(room);
    ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), room);
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < room) {
      target.resize(static_cast<std::size_t>(length));
      return true;
    }
  }
}

bool PosixMapSystem::open_map(const char* path, MapFacts& facts) {
  // A name of a descriptor the process has open is that descriptor: written as a stream, its
  // append mode kept, never emptied.
  int named = descriptor_named(path);
  if (named >= 0 && named <= 2 && closed_at_start(named)) return false;
  int flags = named >= 0 ? ::fcntl(named, F_GETFL) : -1;
  if (flags >= 0) {
    if ((flags & O_ACCMODE) == O_RDONLY) return false;
    map_ = ::fcntl(named, F_DUPFD_CLOEXEC, 3);
    return map_ >= 0 && ::fstat(map_, &opened_) == 0;
  }
  // A regular file is opened for reading too, so that its old bytes can be kept; anything
  // else only for writing, as it always was (a FIFO waits for its reader).
  struct stat before {};
  bool regular = ::stat(path, &before) != 0 || S_ISREG(before.st_mode);
  constexpr int kFlags = O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (regular) {
    map_ = ::open(path, O_RDWR | O_NONBLOCK | kFlags, 0666);
    if (map_ < 0 && errno == EACCES) map_ = ::open(path, O_WRONLY | O_NONBLOCK | kFlags, 0666);
    if (map_ >= 0 && (::fstat(map_, &opened_) != 0 || !S_ISREG(opened_.st_mode))) {
      close_fd(map_);  // it turned into something else meanwhile
      regular = false;
    }
  }
  if (!regular) map_ = ::open(path, O_WRONLY | kFlags, 0666);
  if (map_ < 0 || ::fstat(map_, &opened_) != 0) return false;
  if (!S_ISREG(opened_.st_mode)) return true;
  int status = ::fcntl(map_, F_GETFL);
  ::fcntl(map_, F_SETFL, status & ~O_NONBLOCK);
  facts.regular = true;
  facts.one_name = opened_.st_nlink == 1;
  facts.readable = (status & O_ACCMODE) == O_RDWR;
  facts.size = static_cast<std::uint64_t>(opened_.st_size);
  path_ = path;
  return true;
}

bool PosixMapSystem::is_map(const InfFile& inf) {
  struct stat info {};
  return ::fstat(inf.fd, &info) == 0 && same_file(info, opened_);
}

// The folder and name that the map path comes to after every link, followed one at a time
// from the folder before, so that no whole path is ever spelled out (it may be longer than
// the system takes), and only once they name the file opened.
Step PosixMapSystem::open_folder() {
  std::string path = path_;
  std::string shown;  // the folder of `path` as the user would write it
  int base = AT_FDCWD;
  for (int links = 0; links <= kMaxLinks; ++links) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash != std::string::npos) shown = (path[0] == '/' ? "" : shown) + folder;
    int fd = ::openat(base, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = errno;
    if (base != AT_FDCWD) ::close(base);
    if (fd < 0) return refused(error) ? Step::refused : Step::failed;
    struct stat info {};
    std::string target;
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        (S_ISLNK(info.st_mode) && !read_link(fd, name, target))) {
      error = errno;
      ::close(fd);
      return refused(error) ? Step::refused : Step::failed;
    }
    if (!S_ISLNK(info.st_mode)) {
      if (!same_file(info, opened_)) {
        ::close(fd);
        return Step::failed;  // the name names another file by now
      }
      folder_ = fd;
      name_ = name;
      shown_folder_ = shown;
      return Step::done;
    }
    path = target;
    base = fd;
  }
  ::close(base);
  return Step::failed;
}

bool PosixMapSystem::folder_takes_renames() {
#if defined(DRVLIST_LINUX)
  int flags = 0;
  if (::ioctl(folder_, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return false;
  }
#endif
  return true;
}

Step PosixMapSystem::create(MapPart part) {
  MadeFile& file = made(part);
#if defined(DRVLIST_LINUX)
  file.fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.fd >= 0) return Step::done;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return refused(errno) ? Step::refused : Step::failed;
  }
#endif
  int error = name_file(part, [&](const std::string& name) {
    file.fd =
        ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    return file.fd >= 0 ? 0 : errno;
  });
  return error == 0 ? Step::done : refused(error) ? Step::refused : Step::failed;
}

Step PosixMapSystem::take_attributes(MapPart part) {
  if (part == MapPart::backup) return step_of(take_attributes_for_backup(map_, backup_.fd) >= 0);
  int taken = take_attributes_for_map(map_, temporary_.fd);
  return taken > 0 ? Step::done : taken == 0 ? Step::refused : Step::failed;
}

Step PosixMapSystem::lock_map() {
  if (::flock(map_, LOCK_EX | LOCK_NB) == 0) return Step::done;
  if (errno == EWOULDBLOCK || errno == EINTR) return Step::refused;
  return Step::done;  // a file system without locks: the write goes on without one
}

Step PosixMapSystem::replace_map() {
  if (temporary_.name.empty() && name_file(MapPart::temporary, [&](const std::string& name) {
                                   return link_unnamed(temporary_.fd, name);
                                 }) != 0) {
    return Step::failed;
  }
  if (!still_names_map()) return Step::failed;
  if (::renameat(folder_, temporary_.name.c_str(), folder_, name_.c_str()) != 0) {
    // Refused for the folder's sake or the mount's (a sticky folder, a bind-mounted map), not
    // the map's: the map can still be written in place, from the file that stays open.
    int error = errno;
    if (error != EPERM && error != EBUSY && error != EXDEV) return Step::failed;
    forget_name(MapPart::temporary, true);
    return Step::refused;
  }
  forget_name(MapPart::temporary, false);
  return Step::done;
}

Step PosixMapSystem::name_backup() {
  std::string target = backup_name();
  if (backup_.name.empty()) return step_of(link_unnamed(backup_.fd, target) == 0);
  // A named temporary file is renamed: linking it and then removing its first name could
  // leave that name behind. No other run can make a backup meanwhile, since this one holds
  // the map's lock, so the rename replaces nothing.
  struct stat info {};
  if (::fstatat(folder_, target.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT ||
      ::renameat(folder_, backup_.name.c_str(), folder_, target.c_str()) != 0) {
    return Step::failed;
  }
  forget_name(MapPart::backup, false);
  return Step::done;
}

// Gives a complete file without a name the name `name` in the folder, never over another
// file: 0, or an errno value.
int PosixMapSystem::link_unnamed(int fd, const std::string& name) {
#if defined(DRVLIST_LINUX)
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
      (errno == ENOENT && ::linkat(fd, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0)) {
    return 0;
  }
  return errno;
#else
  (void)fd;
  (void)name;
  return EINVAL;  // files have a name from the start here
#endif
}

// A fresh name in the folder for `part`, which `make` creates or links there: 0, or an errno
// value. The ending signals wait until the name is noted for them.
template <typename Make>
int PosixMapSystem::name_file(MapPart part, Make make) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HeldSignals held;
    std::string name = random_temporary_name();
    int error = make(name);
    if (error == EEXIST) continue;
    if (error != 0) return error;
    MadeFile& file = made(part);
    file.name = std::move(name);
    note_temporary_file(slot_of(part), folder_, file.name.c_str());
    return 0;
  }
  return EEXIST;
}

// The part's name is no longer the temporary one: removed from the folder, or now another's.
void PosixMapSystem::forget_name(MapPart part, bool remove) {
  MadeFile& file = made(part);
  if (file.name.empty()) return;
  if (remove) ::unlinkat(folder_, file.name.c_str(), 0);
  forget_temporary_file(slot_of(part));
  file.name.clear();
}

}  // namespace

std::unique_ptr<MapSystem> make_map_system() {
  return std::make_unique<PosixMapSystem>();
}

}  // namespace drvlist
