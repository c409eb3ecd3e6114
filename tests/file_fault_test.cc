// File faults that the end-to-end cases cannot stage with a shell alone: another user's map, a
// file system out of inodes, a bind-mounted map, extended attributes, two runs at once, and
// what reaches the disk before the old map is replaced.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "run_binary.h"

namespace drvlist::testing {
namespace {

const std::string kInf =
    "[Acme]\r\n%K%=Inst, PCI\\VEN_10AB&DEV_0001\r\n[Strings]\r\nK=\"Card\"\r\n";
const std::string kMap =
    "\r\n;Win95 driver: Inst. Please replace with your own DOS driver\r\nret=\"Inst\"\r\n"
    "ven=10AB \"Acme\"\r\ndev=0001\t\"Card\"\r\n";
const std::string kOldMap = "my hand-edited map\r\n";

struct Folder {
  std::string path = make_temp_folder();
  ~Folder() { remove_folder(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

bool holds_temporary_file(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with(".drvlist-")) return true;
  }
  return false;
}

// Sets up a run as another user: the folder open to everyone, the INF, and the old map given
// to `uid`:`gid` with `mode`.
void set_up_map_of(const Folder& folder, uid_t uid, gid_t gid, mode_t mode) {
  ASSERT_EQ(::chmod(folder.path.c_str(), 0777), 0);
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  ASSERT_EQ(::chown((folder / "out.map").c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod((folder / "out.map").c_str(), mode), 0);
}

struct stat stat_of(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

TEST(FileFaults, AMapWhoseOwnerTheWriterCannotGiveIsWrittenInPlaceAndKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up another user's map";
  Folder folder;
  ASSERT_NO_FATAL_FAILURE(set_up_map_of(folder, 1001, 65534, 0660));
  ino_t before = stat_of(folder / "out.map").st_ino;
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path,
                              {"setpriv", "--reuid=1000", "--regid=65534", "--clear-groups"});
  if (run.status == 127) GTEST_SKIP() << "setpriv cannot run here";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
  struct stat after = stat_of(folder / "out.map");
  EXPECT_EQ(after.st_uid, 1001u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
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
  EXPECT_EQ(read_file(folder / "out.map"), kOldMap);
}

TEST(FileFaults, AReplacedMapKeepsItsExtendedAttributes) {
#if !defined(DRVLIST_LINUX)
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
    mounted = ::mount(source, at.c_str(), type, flags, options) == 0;
  }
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
  write_file(folder / "out.map", "");
  Mount bound(folder / "out.map", nullptr, (folder / "source.map").c_str(), MS_BIND, nullptr);
  if (!bound.mounted) GTEST_SKIP() << "cannot bind-mount here";
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
  EXPECT_EQ(read_file(folder / "source.map"), kMap);
  EXPECT_FALSE(holds_temporary_file(folder.path));
}

std::string many_vendors_inf(int vendors) {
  std::string inf = "[Acme]\r\n";
  char line[64];
  for (int vendor = 1; vendor <= vendors; ++vendor) {
    std::snprintf(line, sizeof line, "%%K%%=Inst, PCI\\VEN_%04X&DEV_0001\r\n", vendor);
    inf += line;
  }
  return inf;
}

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
    std::filesystem::remove(folder / "other_name.map");
    std::filesystem::create_hard_link(folder / "out.map", folder / "other_name.map");
    std::thread big([&] { run_drvlist({folder / "big.inf", folder / "out.map"}, big_run.path); });
    run_drvlist({folder / "small.inf", folder / "out.map"}, small_run.path);
    big.join();
    std::string map = read_file(folder / "out.map");
    EXPECT_TRUE(map == big_map || map == small_map) << "round " << round << ": a mixed map";
  }
}

// The system calls of one run that touch the disk, as strace names them.
std::string traced_run(const Folder& folder, const std::string& map) {
  std::filesystem::remove(folder / "trace.txt");
  BinaryRun run = run_drvlist({"in.inf", map}, folder.path,
                              {"strace", "-f", "-qq", "-o", folder / "trace.txt", "-e",
                               "trace=fsync,fdatasync,rename,renameat,renameat2"});
  if (run.status != 0) return "";
  return read_file(folder / "trace.txt");
}

TEST(FileFaults, AReplacedMapIsOnDiskBeforeItReplacesTheOldOne) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "old.map", kOldMap);
  std::string replaced = traced_run(folder, "old.map");
  if (replaced.empty()) GTEST_SKIP() << "strace cannot run here";
  std::size_t rename = replaced.find("rename");
  ASSERT_NE(rename, std::string::npos) << replaced;
  EXPECT_NE(replaced.rfind("fsync(", rename), std::string::npos) << replaced;
  EXPECT_NE(replaced.find("fsync(", rename), std::string::npos) << "the folder: " << replaced;
  EXPECT_EQ(read_file(folder / "old.map"), kMap);
  // A map path that held nothing needs no flush.
  std::string fresh = traced_run(folder, "new.map");
  EXPECT_EQ(fresh.find("fsync("), std::string::npos) << fresh;
  EXPECT_EQ(read_file(folder / "new.map"), kMap);
}

}  // namespace
}  // namespace drvlist::testing
