#include "front/run_conversion.h"

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"

namespace drvlist {

namespace {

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

enum class MapResult { written, write_failed, inf_lost };

// Converts the INF text into the map file.
MapResult write_map(std::string_view text, const char* inf_path, bool verbose, MapFile& map_file,
                    const OldMap* old_map, Console& console) {
  TextSink map;
  map.crlf = true;
  if (!start_map_write(map_file, map)) return MapResult::write_failed;
  convert_text(text, inf_path, verbose, {map, console.out, console.err}, old_map);
  bool lost = inf_text_lost();
  bool written = finish_map_write(map_file, map, lost);
  if (lost) return MapResult::inf_lost;
  return written ? MapResult::written : MapResult::write_failed;
}

int no_memory(Console& console) {
  sink_put(console.err, "Insufficient memory for buffer!\n");
  return kExitFailure;
}

// Update mode: what the map held before the run. False after a message when it cannot be
// read.
bool read_old_map_file(const MapFile& map_file, const char* map_path, OldMap& old_map,
                       Console& console) {
  if (!map_had_bytes(map_file)) return true;  // nothing to keep
  InfFilePtr file = open_inf_file(map_path);
  InfBytes bytes;
  InfReadResult read = InfReadResult::read_failed;
  if (file != nullptr && same_file(*file, map_file))
    read = read_inf_file(*file, kMaxInfBytes, bytes);
  switch (read) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      fail(console, "Error opening \"", map_path, "\" in read mode.\n");
      return false;
    case InfReadResult::too_large:
      no_memory(console);
      return false;
  }
  std::string_view text;
  if (!prepare_inf_text(bytes, text)) {
    no_memory(console);
    return false;
  }
  old_map = read_old_map(text);
  return true;
}

}  // namespace

int run_conversion(const char* inf_path, const char* map_path, RunSettings settings,
                   Console& console) {
  if (same_file_by_name(inf_path, map_path)) return refuse_same_file(console, inf_path, map_path);
  // The map is opened first, as it always was, but left as it is until the INF file has been
  // read and the new map written: a mistyped INF path or a full disk must not cost the user
  // an existing map.
  MapFilePtr map_file = open_map_file(map_path);
  if (map_file == nullptr) return fail(console, "Error opening \"", map_path, "\" in write mode\n");
  keep_console_off_map(console, *map_file);
  InfFilePtr inf_file = open_inf_file(inf_path);
  if (inf_file == nullptr) return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  if (same_file(*inf_file, *map_file)) return refuse_same_file(console, inf_path, map_path);
  OldMap old_map;
  if (settings.update && !read_old_map_file(*map_file, map_path, old_map, console)) {
    return kExitFailure;
  }

  InfBytes bytes;
  switch (read_inf_file(*inf_file, kMaxInfBytes, bytes)) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
    case InfReadResult::too_large:
      return no_memory(console);
  }
  inf_file.reset();

  std::string_view text;
  if (!prepare_inf_text(bytes, text)) return no_memory(console);
  switch (write_map(text, inf_path, settings.verbose, *map_file,
                    settings.update ? &old_map : nullptr, console)) {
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
