#include "front/run_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "front/map_file.h"

namespace drvlist {

namespace {

// Closes the descriptor when the run ends, whichever way it ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

int fail(Console& console, const char* before, const char* path, const char* after) {
  sink_put_all(console.err, before, path, after);
  return kExitFailure;
}

// Converts the INF text into the map file; false when writing the map failed.
bool write_map(std::string_view text, const char* inf_path, const char* map_path, bool verbose,
               MapFile& map_file, Console& console) {
  if (!start_map_write(map_file, map_path)) return false;
  TextSink map;
  map.fd = map_file.write_fd;
  map.crlf = true;
  convert_text(text, inf_path, verbose, {map, console.out, console.err});
  return finish_map_write(map_file, sink_flush(map));
}

}  // namespace

int run_conversion(const char* inf_path, const char* map_path, bool verbose, Console& console) {
  // The map is opened first, as it always was, but left as it is until the INF file has been
  // read and the new map written: a mistyped INF path or a full disk must not cost the user
  // an existing map.
  MapFile map_file;
  if (!open_map_file(map_file, map_path)) {
    return fail(console, "Error opening \"", map_path, "\" in write mode\n");
  }
  OpenFile inf_file{::open(inf_path, O_RDONLY | O_CLOEXEC)};
  if (inf_file.fd < 0) return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  if (same_file(inf_file.fd, map_file.fd)) {
    sink_put_all(console.err, "Inffile \"", inf_path, "\" and mapfile \"", map_path,
                 "\" are the same file!\n");
    return kExitFailure;
  }

  InfBytes bytes;
  switch (read_inf_file(inf_file.fd, kMaxInfBytes, bytes)) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
    case InfReadResult::too_large:
      sink_put(console.err, "Insufficient memory for buffer!\n");
      return kExitFailure;
  }
  ::close(inf_file.fd);
  inf_file.fd = -1;

  std::string_view text;
  if (!prepare_inf_text(bytes, text)) {
    sink_put(console.err, "Insufficient memory for buffer!\n");
    return kExitFailure;
  }
  if (!write_map(text, inf_path, map_path, verbose, map_file, console)) {
    return fail(console, "Error writing \"", map_path, "\"\n");
  }
  sink_put_all(console.out, "\nCreated \"", map_path, "\".\n");
  return kExitSuccess;
}

}  // namespace drvlist
