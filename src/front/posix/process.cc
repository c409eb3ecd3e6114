// The process, its arguments and its console on POSIX systems.
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>
#include "front/platform.h"

#include "front/posix/files.h"
#include "front/posix/signals.h"

namespace drvlist {

namespace {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, before anything else is
// opened: a file the run opens never takes a standard stream's number, so console text cannot
// reach the map or the INF file.
bool closed_standard_streams[3] = {false, false, false};

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    closed_standard_streams[fd] = true;
    // The lowest free number is fd itself, since the lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

// The number that ends `path` after `prefix`, or -1.
int number_after(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix) || path.size() == prefix.size() ||
      path.size() - prefix.size() > 9) {
    return -1;
  }
  int number = 0;
  for (char digit : path.substr(prefix.size())) {
    if (digit < '0' || digit > '9') return -1;
    number = number * 10 + (digit - '0');
  }
  return number;
}

}  // namespace

int descriptor_named(const char* path) {
  std::string_view name = path;
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    int fd = number_after(name, prefix);
    if (fd >= 0) return fd;
  }
  return -1;
}

bool closed_at_start(int fd) {
  return fd >= 0 && fd <= 2 && closed_standard_streams[fd];
}

bool write_to_descriptor(std::intptr_t handle, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(handle);
  return transfer_all(size,
                      [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

char path_separator() {
  return '/';
}

unsigned usable_cpus() {
#if defined(DRVLIST_LINUX)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  unsigned cpus = std::thread::hardware_concurrency();
  return cpus > 0 ? cpus : 1;
}

void keep_freed_memory() {
#if defined(__GLIBC__)
  // Blocks up to 32 MiB from the threads' heaps, which never shrink; a larger one is mapped
  // and unmapped on its own. Each heap grows by 64 MiB at a time.
  ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  ::mallopt(M_TOP_PAD, 64 * 1024 * 1024);
#endif
}

void start_process() {
  open_closed_standard_streams();
  set_up_signals();
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void end_process(Console&) {}

bool is_terminal(const TextSink& sink) {
  return sink.write != nullptr && ::isatty(static_cast<int>(sink.handle)) == 1;
}

void console_streams_moved(Console&) {}  // a descriptor is written the same whatever it is

void open_console(Console& console) {
  console.out.write = write_to_descriptor;
  console.out.handle = 1;
  console.err.write = write_to_descriptor;
  console.err.handle = 2;
}

}  // namespace drvlist
