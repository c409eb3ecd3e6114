// The process, its arguments and its console on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/platform.h"
#include "front/posix/map_file.h"
#include "front/posix/signals.h"

namespace drvlist {

namespace {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, before anything else is
// opened: a file the run opens never takes a standard stream's number, so console text cannot
// reach the map or the INF file.
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free number is fd itself, since the lower ones are open by now.
    int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool is_file(std::intptr_t fd, const MapFile& map) {
  struct stat info {};
  return ::fstat(static_cast<int>(fd), &info) == 0 && is_map(info, map);
}

}  // namespace

bool write_to_descriptor(std::intptr_t handle, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(handle);
  return transfer_all(size,
                      [&](std::size_t done) { return ::write(fd, bytes + done, size - done); });
}

void start_process() {
  open_closed_standard_streams();
  set_up_signals();
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void open_console(Console& console) {
  console.out.write = write_to_descriptor;
  console.out.handle = 1;
  console.err.write = write_to_descriptor;
  console.err.handle = 2;
}

void keep_console_off_map(Console& console, const MapFile& map) {
  bool out_is_map = is_file(console.out.handle, map);
  bool err_is_map = is_file(console.err.handle, map);
  if (!out_is_map && !err_is_map) return;
  std::intptr_t nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::intptr_t out = console.out.handle;
  if (out_is_map) console.out.handle = err_is_map ? nowhere : console.err.handle;
  if (err_is_map) console.err.handle = out_is_map ? nowhere : out;
}

}  // namespace drvlist
