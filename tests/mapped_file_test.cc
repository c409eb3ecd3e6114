// A mapped INF file under its read lease: a process that truncates the file waits until the
// mapping is gone, so reading every mapped byte never meets SIGBUS.
#include "front/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

TEST(MappedFile, ATruncatingProcessWaitsForTheMappingToGo) {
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
    if (child == 0) {
      // Blocks until the lease is given up; exits 0 once the file is empty.
      ::_exit(::truncate(path.c_str(), 0) == 0 ? 0 : 1);
    }
    ::usleep(200 * 1000);  // the child is waiting in truncate by now
    std::size_t x_count = 0;
    for (std::size_t i = 0; i < mapped.size; ++i)
      x_count += mapped.bytes[i] == 'x';
    EXPECT_EQ(x_count, bytes.size());
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "truncate did not wait";
    mapped = MappedFile{};  // unmaps and gives up the lease
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::close(fd);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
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
