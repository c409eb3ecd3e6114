#include "front/run_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "front/map_file.h"
#include "front/mapped_file.h"

namespace drvlist {

namespace {

// Closes the descriptor when the run ends, whichever way it ends.
struct OpenFile {
  int fd = -1;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_file(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && same_file(sa, sb);
}

// Two names of one file, told before either is opened: opening a FIFO named twice would wait
// for ever, and opening the map would empty the INF file.
bool same_file(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && same_file(sa, sb);
}

int fail(Console& console, const char* before, const char* path, const char* after) {
  sink_put(console.err, before);
  sink_put_name(console.err, path);
  sink_put(console.err, after);
  return kExitFailure;
}

int refuse_same_file(Console& console, const char* inf_path, const char* map_path) {
  sink_put(console.err, "Inffile \"");
  sink_put_name(console.err, inf_path);
  sink_put(console.err, "\" and mapfile \"");
  sink_put_name(console.err, map_path);
  sink_put(console.err, "\" are the same file!\n");
  return kExitFailure;
}

// Console text meant for a stream that is open on the map goes to the other stream, or
// nowhere when both are: the map stays a map.
void keep_console_off_map(Console& console, const MapFile& map) {
  bool out_is_map = same_file(console.out.fd, map.fd);
  bool err_is_map = same_file(console.err.fd, map.fd);
  if (!out_is_map && !err_is_map) return;
  int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  int out = console.out.fd;
  if (out_is_map) console.out.fd = err_is_map ? nowhere : console.err.fd;
  if (err_is_map) console.err.fd = out_is_map ? nowhere : out;
}

enum class MapResult { written, write_failed, inf_lost };

// Converts the INF text into the map file.
MapResult write_map(std::string_view text, const char* inf_path, bool verbose, MapFile& map_file,
                    Console& console) {
  TextSink map;
  map.crlf = true;
  if (!start_map_write(map_file, map)) return MapResult::write_failed;
  convert_text(text, inf_path, verbose, {map, console.out, console.err});
  bool lost = mapped_file_lost();
  bool written = finish_map_write(map_file, map, lost);
  if (lost) return MapResult::inf_lost;
  return written ? MapResult::written : MapResult::write_failed;
}

}  // namespace

int run_conversion(const char* inf_path, const char* map_path, bool verbose, Console& console) {
  if (same_file(inf_path, map_path)) return refuse_same_file(console, inf_path, map_path);
  // The map is opened first, as it always was, but left as it is until the INF file has been
  // read and the new map written: a mistyped INF path or a full disk must not cost the user
  // an existing map.
  MapFile map_file;
  if (!open_map_file(map_file, map_path)) {
    return fail(console, "Error opening \"", map_path, "\" in write mode\n");
  }
  keep_console_off_map(console, map_file);
  OpenFile inf_file{::open(inf_path, O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (inf_file.fd < 0) return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  if (same_file(inf_file.fd, map_file.fd)) return refuse_same_file(console, inf_path, map_path);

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
  switch (write_map(text, inf_path, verbose, map_file, console)) {
    case MapResult::written:
      break;
    case MapResult::write_failed:
      return fail(console, "Error writing \"", map_path, "\"\n");
    case MapResult::inf_lost:
      return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  }
  sink_put(console.out, "\nCreated \"");
  sink_put_name(console.out, map_path);
  sink_put(console.out, "\".\n");
  return kExitSuccess;
}

}  // namespace drvlist
