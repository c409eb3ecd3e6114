/*
 * Turns one INF file into a map, or hands a folder over to run_pack. run_conversion opens the map,
 * reads the INF file, converts its text into a sink and finishes the map, in that order, so that
 * failures up to the read come before any new map is begun. The small functions above it pair each
 * message with the exit status, so a caller can report and return in one statement.
 */
#include "front/run_conversion.h"

#include <cstdlib>
#include <cstring>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "front/map_write.h"
#include "front/pack_run.h"

namespace drvlist {

int refuse_same_file(Console& console, const char* inf_path, const char* map_path) {
  sink_put(console.err, "Inffile \"");
  sink_put_name(console.err, inf_path);
  sink_put(console.err, "\" and mapfile \"");
  sink_put_name(console.err, map_path);
  sink_put(console.err, "\" are the same file!\n");
  return kExitFailure;
}

int refuse_unreadable(Console& console, const char* inf_path) {
  sink_put_about_name(console.err, "Error opening \"", inf_path, "\" in read mode.\n");
  return kExitFailure;
}

int no_memory(Console& console) {
  sink_put(console.err, "Insufficient memory for buffer!\n");
  return kExitFailure;
}

int map_failure(Console& console, MapOutcome outcome, const char* map_path,
                const MapWriteState& map) {
  put_map_outcome(console.err, outcome, map_path, map);
  return kExitFailure;
}

// Must run before the new map is started, while the old content can still be read through the open
// map.
int read_old_map_for_update(MapWriteState& map, const char* map_path, OldMap& old_map,
                            Console& console) {
  MapOutcome outcome = read_old_map_bytes(map, kMaxInfBytes);
  if (outcome != MapOutcome::written) return map_failure(console, outcome, map_path, map);
  const InfBytes& old_bytes = map.old_bytes;
  // An empty old map is a success that leaves old_map as the caller made it. It also keeps malloc
  // from being asked for 0 bytes, where a null result would pass for lack of memory.
  if (old_bytes.size == 0) return kExitSuccess;
  // Its text is made from a copy: the bytes themselves are kept, to see before the map is
  // overwritten that nothing else wrote it meanwhile.
  InfBytes copy;
  copy.data.reset(static_cast<char*>(std::malloc(old_bytes.size)));
  if (copy.data == nullptr) return no_memory(console);
  std::memcpy(copy.data.get(), old_bytes.data.get(), old_bytes.size);
  copy.size = old_bytes.size;
  std::string_view text;
  if (!prepare_inf_text(copy, text)) return no_memory(console);
  old_map = read_old_map(text);
  return kExitSuccess;
}

int report_created(Console& console, const char* map_path) {
  sink_put_about_name(console.out, "\nCreated \"", map_path, "\".\n");
  return kExitSuccess;
}

int run_conversion(const char* inf_path, const char* map_path, RunSettings settings,
                   Console& console) {
  // This first check has only the two paths to go by and runs before either file is opened; is_map
  // below repeats the question for the INF file once it is open.
  if (same_file_by_name(inf_path, map_path)) return refuse_same_file(console, inf_path, map_path);
  // The map is opened first, as it always was, but left as it is until the INF file has been
  // read and the new map written: a mistyped INF path or a full disk must not cost the user
  // an existing map.
  std::unique_ptr<MapSystem> system = make_map_system();
  MapWriteState map;
  MapOutcome outcome = open_map_write(map, *system, map_path);
  if (outcome == MapOutcome::open_failed) return map_failure(console, outcome, map_path, map);
  // Comes between the two outcome checks: with open_failed there is no open map to keep the
  // console off, while any other failure is reported only after this step.
  keep_console_off_map(console, *system);
  if (outcome != MapOutcome::written) return map_failure(console, outcome, map_path, map);
  PackListing listing;
  PackResult listed = list_pack(inf_path, listing);
  // A listing that failed also goes to run_pack, which is given the result; only a path that is
  // not a folder is read as a single INF file.
  if (listed != PackResult::not_a_folder) {
    return run_pack(inf_path, listing, listed, map_path, settings, map, console);
  }
  InfFilePtr inf_file = open_inf_file(inf_path);
  if (inf_file == nullptr) return refuse_unreadable(console, inf_path);
  if (system->is_map(*inf_file)) return refuse_same_file(console, inf_path, map_path);
  OldMap old_map;
  // The message is already out when this fails, so only the status is returned.
  if (settings.update && read_old_map_for_update(map, map_path, old_map, console) != kExitSuccess) {
    return kExitFailure;
  }

  InfBytes bytes;
  switch (read_inf_file(*inf_file, kMaxInfBytes, bytes)) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      return refuse_unreadable(console, inf_path);
    case InfReadResult::too_large:
      // A file over kMaxInfBytes gets the same message as a failed allocation.
      return no_memory(console);
  }
  inf_file.reset();

  std::string_view text;
  if (!prepare_inf_text(bytes, text)) return no_memory(console);
  TextSink sink;
  sink.crlf = true;
  outcome = start_map_write(map, sink);
  if (outcome == MapOutcome::written) {
    convert_text(text, inf_path, settings.verbose, {sink, console.out, console.err},
                 settings.update ? &old_map : nullptr);
    // Asked after the conversion has gone through the text and before the map is finished, because
    // finish_map_write needs the answer.
    bool lost = inf_text_lost();
    outcome = finish_map_write(map, sink, lost);
    // Lost INF text is reported ahead of the map's own outcome, so the user hears about the input
    // even if finishing the map failed too.
    if (lost) return refuse_unreadable(console, inf_path);
  }
  // Also reached when start_map_write failed and the conversion was skipped.
  if (outcome != MapOutcome::written) return map_failure(console, outcome, map_path, map);
  return report_created(console, map_path);
}

}  // namespace drvlist
