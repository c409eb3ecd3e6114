// A mapped INF file under its read lease: a process that truncates the file goes ahead, and
// the run keeps the text it mapped; a mapping that lost its file reads zeros and says so.
#include "front/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace drvlist {
namespace {

// A file of `bytes` in a fresh temporary folder, removed with it at the end of the test.
struct TempFile {
  std::string folder;
  std::string path;
  explicit TempFile(const std::string& bytes) {
    char name[] = "/tmp/drvlist-mapped-XXXXXX";
    folder = ::mkdtemp(name);
    path = folder + "/in.inf";
    std::ofstream(path, std::ios::binary) << bytes;
  }
  ~TempFile() { std::filesystem::remove_all(folder); }
};

// Waits up to ten seconds for the child; true when it exited with status 0.
bool child_succeeded(pid_t child) {
  for (int tries = 0; tries < 1000; ++tries) {
    int status = 0;
    pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(10 * 1000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return false;
}

TEST(MappedFile, ATruncatingProcessGoesAheadAndTheTextStaysAsItWas) {
  const std::string bytes(1 << 20, 'x');
  TempFile file(bytes);
  const std::string& path = file.path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    MappedFile mapped;
    if (!map_leased_file(fd, bytes.size(), mapped)) {
      ::close(fd);
      GTEST_SKIP() << "no lease here (another owner, or a file system without leases)";
    }
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(::truncate(path.c_str(), 0) == 0 ? 0 : 1);
    // The lease break is answered by a copy, not by waiting for the run to end.
    EXPECT_TRUE(child_succeeded(child)) << "truncate waited for the lease";
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    std::size_t x_count = 0;
    for (std::size_t i = 0; i < mapped.size; ++i)
      x_count += mapped.bytes[i] == 'x';
    EXPECT_EQ(x_count, bytes.size());
    EXPECT_FALSE(mapped_file_lost());
  }
  ::close(fd);
}

TEST(MappedFile, AMappingWhoseFileShrankWithoutALeaseReadsZerosAndIsLost) {
#if !defined(DRVLIST_LINUX)
  GTEST_SKIP() << "this build maps no file";
#endif
  const std::size_t size = 3 * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  TempFile file(std::string(size, 'x'));
  int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ASSERT_NE(at, MAP_FAILED);
  const char* bytes = static_cast<const char*>(at);
  guard_mapping(bytes, size, fd);
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  std::size_t nonzero = 0;
  for (std::size_t i = 0; i < size; ++i)
    nonzero += reinterpret_cast<const volatile char*>(bytes)[i] != 0;
  EXPECT_EQ(nonzero, 0u);
  EXPECT_TRUE(mapped_file_lost());
  end_mapping_guard();
  ::munmap(at, size);
  ::close(fd);
}

TEST(MappedFile, AFileOpenForWritingIsNotMapped) {
  TempFile file("abc");
  const std::string& path = file.path;
  int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_GE(fd, 0);
  MappedFile mapped;
  EXPECT_FALSE(map_leased_file(fd, 3, mapped));  // it is read instead
  EXPECT_EQ(mapped.bytes, nullptr);
  ::close(fd);
  ::close(writer);
}

}  // namespace
}  // namespace drvlist
