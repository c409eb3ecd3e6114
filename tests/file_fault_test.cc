// File faults that the end-to-end cases cannot stage with a shell alone: another user's map, a
// file system out of inodes or room, a bind-mounted map, extended attributes and ACLs, inode
// flags, two runs at once, and what reaches the disk before the old map is replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "file_fixtures.h"

namespace drvlist::testing {
namespace {

// Looks only at names directly in `folder`, and only at their start. A leftover such as
// out.map.drvlist-old does not match and has to be checked by its own name.
bool holds_temporary_file(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".drvlist-")) return true;
  }
  return false;
}

// Sets up a run as another user: the folder open to everyone, the INF, and the old map given
// to `uid`:`gid` with `mode`.
void set_up_map_of(const Folder& folder, uid_t uid, gid_t gid, mode_t mode) {
  // The ASSERTs here return from this helper alone, so a test calls it inside
  // ASSERT_NO_FATAL_FAILURE to stop as well. The folder is opened to everyone so that a run under
  // another user ID can still create files in it, and a refusal can then come only from the map
  // itself.
  ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  ASSERT_EQ(::chown((folder / "out.map").c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod((folder / "out.map").c_str(), mode), 0);
}

struct stat stat_of(const std::string& path) {
  // Zeroed first because the result of stat is not looked at: a path that cannot be read gives
  // inode, owner and mode 0 instead of stray values.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// The run is user 1000 in group 65534, and the map is 1001:65534 with mode 0660. The group bits
// let it write the map, but without root it cannot give a new file to user 1001. Replacing the map
// would therefore change its owner, and writing into the existing file is the way to keep it.
TEST(FileFaults, AMapWhoseOwnerTheWriterCannotGiveIsWrittenInPlaceAndKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's map";
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(set_up_map_of(folder, 1001, 65534, 0660));
  ino_t before = stat_of(folder / "out.map").st_ino;
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path,
                              {"setpriv", "--reuid=1000", "--regid=65534", "--clear-groups"});
  // setpriv itself exits with 127 when it cannot apply its options, so this status tells of the
  // machine and not of the program under test.
  if (run.status == 127) GTEST_SKIP() << "setpriv cannot run here";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
  struct stat after = stat_of(folder / "out.map");
  EXPECT_EQ(after.st_uid, 1001u);
  EXPECT_EQ(after.st_gid, 65534u);
  // The mask drops the file type bits from st_mode and keeps the permission, set-ID and sticky
  // bits.
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  // The same inode number shows that the old file was written into; a rename over it would have
  // brought another inode.
  EXPECT_EQ(after.st_ino, before);
  EXPECT_FALSE(holds_temporary_file(folder.path));
}

TEST(FileFaults, AnUpdateOfAMapThatCannotBeReadFailsAndLeavesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(set_up_map_of(folder, 1000, 1000, 0200));  // writable, not readable
  BinaryRun run = run_drvlist({"-u", "in.inf", "out.map"}, folder.path,
                              {"setpriv", "--reuid=1000", "--regid=1000", "--clear-groups"});
  if (run.status == 127) GTEST_SKIP() << "setpriv cannot run here";
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error opening \"out.map\" in read mode.\n");
  // The test can still read a map of mode 0200 because it runs as root, which the permission bits
  // do not stop.
  EXPECT_EQ(read_file(folder / "out.map"), kOldMap);
}

TEST(FileFaults, AReplacedMapKeepsItsExtendedAttributes) {
#if !defined(DRVLIST_LINUX)
  // GTEST_SKIP returns from the test, so in other builds the rest is compiled but not run.
  GTEST_SKIP() << "extended attributes are copied by the Linux build";
#endif
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  const std::string map = folder / "out.map";
  if (::setxattr(map.c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  ino_t before = stat_of(map).st_ino;
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(map), kMap);
  EXPECT_NE(stat_of(map).st_ino, before);  // replaced, not written in place
  // The attribute is stored as four bytes without a terminator. The zeroed buffer supplies one,
  // which the std::string made from it below relies on.
  char value[16] = {};
  EXPECT_EQ(::getxattr(map.c_str(), "user.note", value, sizeof value), 4);
  EXPECT_EQ(std::string(value), "kept");
}

// A small file system mounted for one test, unmounted at its end.
struct Mount {
  std::string path;
  bool mounted = false;
  Mount(const std::string& at, const char* type, const char* source, unsigned long flags,
        const char* options)
      : path(at) {
    // A refused mount, as without root, is only recorded here. Each test looks at `mounted` and
    // skips itself.
    mounted = ::mount(source, at.c_str(), type, flags, options) == 0;
  }
  // Tests declare a Mount after the Folder it lies in, so it is destroyed first and the mount is
  // gone before the Folder's own destructor runs. MNT_DETACH takes it out of the tree even if
  // something still has it in use.
  ~Mount() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

TEST(FileFaults, AFolderOutOfInodesFailsTheWriteAndKeepsTheOldMap) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  std::filesystem::create_directory(folder / "small");
  // Two inodes: the root folder and the map; none is left for a temporary file.
  Mount small(folder / "small", "tmpfs", "tmpfs", 0, "size=1m,nr_inodes=2");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Written after the mount, since a file put there earlier would be hidden beneath it. This file
  // takes the second inode; the INF stays in the outer folder and uses none of them.
  write_file(folder / "small/out.map", kOldMap);
  BinaryRun run = run_drvlist({"in.inf", "small/out.map"}, folder.path);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error writing \"small/out.map\"\n");
  EXPECT_EQ(read_file(folder / "small/out.map"), kOldMap);
}

TEST(FileFaults, ABindMountedMapThatCannotBeRenamedOverIsWrittenInPlace) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "source.map", kOldMap);
  // A bind mount of a file needs an existing file to be mounted on, so an empty one is made first.
  write_file(folder / "out.map", "");
  Mount bound(folder / "out.map", nullptr, (folder / "source.map").c_str(), MS_BIND, nullptr);
  if (!bound.mounted) GTEST_SKIP() << "cannot bind-mount here";
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
  // Both names now lead to the same file, so the new text has to show in the source too. A file
  // put in place of the mount would have left the source with the old map.
  EXPECT_EQ(read_file(folder / "source.map"), kMap);
  EXPECT_FALSE(holds_temporary_file(folder.path));
}

// Gives each line a vendor ID of its own, counted from 0001, so the map grows with `vendors`. Up
// to 65535 the ID stays at four hex digits and a line is 33 bytes, well within the buffer.
std::string many_vendors_inf(int vendors) {
  std::string inf = "[Acme]\r\n";
  char line[64];
  for (int vendor = 1; vendor <= vendors; ++vendor) {
    std::snprintf(line, sizeof line, "%%K%%=Inst, PCI\\VEN_%04X&DEV_0001\r\n", vendor);
    inf += line;
  }
  return inf;
}

// The second hard link is what calls for writing in place, as a rename would leave the other name
// with the old map. Each INF is first run alone to get the map it should give; after the two runs
// at once, either map may be the last, but not parts of both.
TEST(FileFaults, TwoRunsWritingOneMapInPlaceLeaveOneWholeMap) {
  Folder folder;
  Folder big_run;
  Folder small_run;
  write_file(folder / "big.inf", many_vendors_inf(60000));
  write_file(folder / "small.inf", kInf);
  ASSERT_EQ(run_drvlist({folder / "big.inf", folder / "big.map"}, big_run.path).status, 0);
  ASSERT_EQ(run_drvlist({folder / "small.inf", folder / "small.map"}, small_run.path).status, 0);
  const std::string big_map = read_file(folder / "big.map");
  const std::string small_map = read_file(folder / "small.map");
  for (int round = 0; round < 5; ++round) {
    write_file(folder / "out.map", kOldMap);
    // The link of the round before has to go first, because create_hard_link throws when the name
    // is taken.
    std::filesystem::remove(folder / "other_name.map");
    std::filesystem::create_hard_link(folder / "out.map", folder / "other_name.map");
    std::thread big([&] { run_drvlist({folder / "big.inf", folder / "out.map"}, big_run.path); });
    run_drvlist({folder / "small.inf", folder / "out.map"}, small_run.path);
    big.join();
    std::string map = read_file(folder / "out.map");
    // Compared with == inside EXPECT_TRUE so that a failure does not print maps of this size.
    EXPECT_TRUE(map == big_map || map == small_map) << "round " << round << ": a mixed map";
  }
}

// The system calls of one run that touch the disk, as strace names them.
std::string traced_run(const Folder& folder, const std::string& map) {
  // Removes the trace of an earlier call, so that it cannot be taken for this run's.
  std::filesystem::remove(folder / "trace.txt");
  BinaryRun run = run_drvlist({"in.inf", map}, folder.path,
                              {"strace", "-f", "-qq", "-o", folder / "trace.txt", "-e",
                               "trace=fsync,fdatasync,rename,renameat,renameat2"});
  // strace passes on the status of the program it runs, so empty text stands for a strace that
  // could not start and for a failed run alike.
  if (run.status != 0) return "";
  return read_file(folder / "trace.txt");
}

// A map of several chunks: each is written where the one before it ended, and takes its
// blocks on the disk first, as a new map and over an old one alike.
TEST(FileFaults, AMapOfManyChunksIsWrittenWholeNewAndOverAnOldOne) {
  Folder folder;
  std::string models = "[Acme]\r\n", strings = "[Strings]\r\n", map;
  for (int i = 0; i < 16000; ++i) {
    char vendor[8], device[8];
    std::snprintf(vendor, sizeof vendor, "%04X", 0x1000 + i % 2);
    std::snprintf(device, sizeof device, "%04X", i / 2 + 1);
    const std::string n = std::to_string(i);
    models += "%K" + n + "%=Inst, PCI\\VEN_" + vendor + "&DEV_" + device + "\r\n";
    strings += "K" + n + "=\"Card " + n + "\"\r\n";
    map += "\r\n;Win95 driver: Inst. Please replace with your own DOS driver\r\nret=\"Inst\"\r\n";
    map += std::string("ven=") + vendor + " \"Acme\"\r\ndev=" + device + "\t\"Card " + n + "\"\r\n";
  }
  write_file(folder / "in.inf", models + strings);
  // Guards the size the test depends on: the 16000 entries come to about 1.84 million bytes,
  // against a bound of 1,572,864. Shorter text or fewer entries could fall below it.
  ASSERT_GT(map.size(), 3u * 512 * 1024);
  for (int run_number = 0; run_number < 2; ++run_number) {  // no map yet, then the first one's
    BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(read_file(folder / "out.map") == map) << "run " << run_number;
    EXPECT_FALSE(holds_temporary_file(folder.path));
  }
}

TEST(FileFaults, AReplacedMapIsOnDiskBeforeItReplacesTheOldOne) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "old.map", kOldMap);
  std::string replaced = traced_run(folder, "old.map");
  if (replaced.empty()) GTEST_SKIP() << "strace cannot run here";
  // The first match serves for rename, renameat and renameat2 alike. The trace is in call order,
  // so positions in the text stand for time: one fsync has to come before this point, for the new
  // map, and one after it.
  std::size_t rename = replaced.find("rename");
  ASSERT_NE(rename, std::string::npos) << replaced;
  EXPECT_NE(replaced.rfind("fsync(", rename), std::string::npos) << replaced;
  EXPECT_NE(replaced.find("fsync(", rename), std::string::npos) << "the folder: " << replaced;
  EXPECT_EQ(read_file(folder / "old.map"), kMap);
  // A map path that held nothing needs no flush.
  std::string fresh = traced_run(folder, "new.map");
  // "fsync(" does not match fdatasync, whose name ends in "async(".
  EXPECT_EQ(fresh.find("fsync("), std::string::npos) << fresh;
  EXPECT_EQ(read_file(folder / "new.map"), kMap);
}

// A run with one system call made to fail as strace's `inject` says (inject=CALL:...).
BinaryRun run_under_strace(const Folder& folder, const std::vector<std::string>& args,
                           const std::string& inject) {
  // Cuts the call's name out from between "inject=", which is 7 characters, and the first colon.
  // For "inject=fsync:error=EIO:when=2" the colon is at 12, so 5 characters are taken: "fsync".
  // `inject` must begin with "inject=".
  std::string call = inject.substr(7, inject.find(':') - 7);
  // LeakSanitizer cannot work under ptrace.
  return run_drvlist(args, folder.path,
                     {"env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-f", "-qq", "-o",
                      "/dev/null", "-e", "trace=" + call, "-e", inject});
}

// Runs a trivial command under strace, since strace may be installed and still be refused the
// right to trace.
bool strace_runs() {
  return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

TEST(FileFaults, AFullDiskWithoutReservationsLeavesAnInPlaceMapWhole) {
  if (!strace_runs()) GTEST_SKIP() << "strace cannot run here";
  Folder folder;
  std::filesystem::create_directory(folder / "small");
  Mount small(folder / "small", "tmpfs", "tmpfs", 0, "size=256k");
  if (!small.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  write_file(folder / "small/in.inf", many_vendors_inf(6000));  // a map of 480 kB
  const std::string old_map(20000, 'o');
  write_file(folder / "small/out.map", old_map);
  // The second name makes the run write in place, where a write that fails midway would damage the
  // only copy of the old map.
  std::filesystem::create_hard_link(folder / "small/out.map", folder / "small/other.map");
  // Room for the backup of the old map, not for the new one.
  write_file(folder / "small/spare", std::string(64 * 1024, 's'));
  std::string filler(4096, 'f');
  for (int i = 0; i < 100; ++i) {
    // Opened and closed for each block, so that every block reaches the file system before the
    // next. A hundred blocks of 4096 bytes are more than the 256 KiB there are, so the loop ends
    // on a full disk.
    std::FILE* fill = std::fopen((folder / "small/fill").c_str(), "a");
    bool full =
        fill == nullptr || std::fwrite(filler.data(), 1, filler.size(), fill) != filler.size();
    // fwrite may only have filled a buffer, and the lack of room then shows at fclose. fclose
    // stands first in the condition so that it runs even when `full` is already true.
    if (fill != nullptr) full = std::fclose(fill) != 0 || full;
    if (full) break;
  }
  // Removed only after the filling, or the filler would have taken this room too.
  std::filesystem::remove(folder / "small/spare");
  // As on a file system that reserves nothing ahead (ext2, FAT).
  BinaryRun run = run_under_strace(folder, {"small/in.inf", "small/out.map"},
                                   "inject=fallocate:error=EOPNOTSUPP");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error writing \"small/out.map\"\n");
  EXPECT_TRUE(read_file(folder / "small/out.map") == old_map);
  // The backup's name begins with the map's name, so holds_temporary_file would not find it.
  EXPECT_FALSE(std::filesystem::exists(folder / "small/out.map.drvlist-old"));
}

TEST(FileFaults, AFolderDefaultAclDoesNotWidenWhoMayReadAReplacedMap) {
#if !defined(DRVLIST_LINUX)
  GTEST_SKIP() << "ACLs are matched by the Linux build";
#endif
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  // Mode 0640 gives others nothing and names no further user. A new file made in this folder would
  // inherit the default ACL set below, with its entry for user 1.
  ASSERT_EQ(::chmod((folder / "out.map").c_str(), 0640), 0);
  // user::rwx user:daemon:rwx group::r-x mask::rwx other::r-x, as setfacl -d writes it.
  const unsigned char acl[] = {2,    0, 0, 0,                           // version
                               1,    0, 7, 0, 0xff, 0xff, 0xff, 0xff,   // user::
                               2,    0, 7, 0, 1,    0,    0,    0,      // user:1
                               4,    0, 5, 0, 0xff, 0xff, 0xff, 0xff,   // group::
                               0x10, 0, 7, 0, 0xff, 0xff, 0xff, 0xff,   // mask::
                               0x20, 0, 5, 0, 0xff, 0xff, 0xff, 0xff};  // other::
  if (::setxattr(folder.path.c_str(), "system.posix_acl_default", acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "no ACLs on this file system";
  }
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
  // With no buffer and size 0, getxattr returns the attribute's length if there is one. A negative
  // result means that the map carries no access ACL.
  EXPECT_LT(::getxattr((folder / "out.map").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(stat_of(folder / "out.map").st_mode & 07777, 0640u);
}

TEST(FileFaults, AWritableMapBoundIntoAReadOnlyFolderIsWrittenInPlace) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "source.map", kOldMap);
  std::filesystem::create_directory(folder / "ro");
  Mount read_only(folder / "ro", "tmpfs", "tmpfs", 0, "size=1m");
  if (!read_only.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
  // The file to mount on must exist before the remount below, after which nothing can be created
  // in this folder.
  write_file(folder / "ro/out.map", "");
  ASSERT_EQ(::mount(nullptr, (folder / "ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  // The mounted file lives on the outer file system, so it stays writable although the folder
  // around it is read-only. The map can be written, but no temporary file can be made beside it.
  Mount bound(folder / "ro/out.map", nullptr, (folder / "source.map").c_str(), MS_BIND, nullptr);
  if (!bound.mounted) GTEST_SKIP() << "cannot bind-mount here";
  BinaryRun run = run_drvlist({"in.inf", "ro/out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "source.map"), kMap);
}

// In an append-only folder files can be created but not removed or renamed. A temporary file made
// there could neither replace the map nor be cleaned up, so the run must not make one.
TEST(FileFaults, AMapInAnAppendOnlyFolderIsWrittenInPlaceAndLeavesNoFile) {
#if !defined(DRVLIST_LINUX)
  GTEST_SKIP() << "append-only folders are told by the Linux build";
#endif
  Folder folder;
  write_file(folder / "in.inf", kInf);
  std::filesystem::create_directory(folder / "log");
  write_file(folder / "log/out.map", kOldMap);
  int fd = ::open((folder / "log").c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  // The flags are read first and the new bit is added to them, so the folder's other flags stay as
  // they were. The comma expression sets the bit just before the second ioctl, and only if the
  // first one worked.
  bool append_only = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!append_only) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no append-only folders here (needs root and a file system with them)";
  }
  ino_t before = stat_of(folder / "log/out.map").st_ino;
  BinaryRun run = run_drvlist({"in.inf", "log/out.map"}, folder.path);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "log"))
    left.push_back(entry.path().filename().string());
  // The flag is taken off before the results are checked and before the Folder is destroyed, since
  // nothing inside could be deleted while it is set.
  flags &= ~FS_APPEND_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "log/out.map"), kMap);
  EXPECT_EQ(stat_of(folder / "log/out.map").st_ino, before);
  EXPECT_EQ(left, std::vector<std::string>{"out.map"});
}

TEST(FileFaults, AFailedFlushOfTheFolderSaysTheMapMayNotBeOnDisk) {
  if (!strace_runs()) GTEST_SKIP() << "strace cannot run here";
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  // The second flush is the folder's, after the rename; the first is the new map's.
  BinaryRun run = run_under_strace(folder, {"in.inf", "out.map"}, "inject=fsync:error=EIO:when=2");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "The map \"out.map\" was written but may not be on disk.\n");
  // The rename came before the failed flush, so the new map is already in place. The run reports
  // failure but does not bring the old map back.
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
}

TEST(FileFaults, ARunWithNoDescriptorForTheMapsFolderKeepsTheOldMap) {
#if defined(__SANITIZE_ADDRESS__) || defined(DRVLIST_EMULATED)
  GTEST_SKIP() << "the sanitizers' runtime, or the emulator, needs descriptors of its own";
#endif
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  // Room for one more descriptor, the map's, whatever the test runner left open.
  const char* script =
      "free=(); for ((fd = 0; ${#free[@]} < 2; fd++)); do [ -e /proc/$$/fd/$fd ] || "
      "free+=(\"$fd\"); done; ulimit -n \"${free[1]}\"; exec \"$0\" \"$@\"";
  // The script collects the two lowest free descriptor numbers and makes the second the limit.
  // With 0, 1 and 2 open they are 3 and 4, and a limit of 4 allows numbers below 4, so only 3 can
  // still be opened. bash -c passes the command after the script as $0 and its arguments as $@,
  // which exec then runs under that limit.
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path, {"bash", "-c", script});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Error writing \"out.map\"\n");
  EXPECT_EQ(read_file(folder / "out.map"), kOldMap);
}

TEST(FileFaults, AMapUnderDevShmIsReplacedLikeAnyOther) {
  // A writable array, because mkdtemp puts the chosen name in place of the X's.
  char templ[] = "/dev/shm/drvlist-test-XXXXXX";
  if (::mkdtemp(templ) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  const std::string shm = templ;
  write_file(shm + "/in.inf", kInf);
  write_file(shm + "/out.map", kOldMap);
  ino_t before = stat_of(shm + "/out.map").st_ino;
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, shm);
  // The results are read before the folder is removed and checked after it, so a failed check
  // leaves nothing behind in /dev/shm.
  std::string map = read_file(shm + "/out.map");
  ino_t after = stat_of(shm + "/out.map").st_ino;
  std::filesystem::remove_all(shm);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(map, kMap);
  EXPECT_NE(after, before);
}

}  // namespace
}  // namespace drvlist::testing
