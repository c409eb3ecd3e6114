#include "front/run_conversion.h"

#include <cstdlib>
#include <cstring>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "front/map_write.h"
#include "front/pack_run.h"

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

int no_memory(Console& console) {
  sink_put(console.err, "Insufficient memory for buffer!\n");
  return kExitFailure;
}

}  // namespace

bool read_old_map_text(const InfBytes& old_bytes, OldMap& old_map) {
  if (old_bytes.size == 0) return true;
  // Its text is made from a copy: the bytes themselves are kept, to see before the map is
  // overwritten that nothing else wrote it meanwhile.
  InfBytes copy;
  copy.data.reset(static_cast<char*>(std::malloc(old_bytes.size)));
  if (copy.data == nullptr) return false;
  std::memcpy(copy.data.get(), old_bytes.data.get(), old_bytes.size);
  copy.size = old_bytes.size;
  std::string_view text;
  if (!prepare_inf_text(copy, text)) return false;
  old_map = read_old_map(text);
  return true;
}

int run_conversion(const char* inf_path, const char* map_path, RunSettings settings,
                   Console& console) {
  if (same_file_by_name(inf_path, map_path)) return refuse_same_file(console, inf_path, map_path);
  // The map is opened first, as it always was, but left as it is until the INF file has been
  // read and the new map written: a mistyped INF path or a full disk must not cost the user
  // an existing map.
  std::unique_ptr<MapSystem> system = make_map_system();
  MapWriteState map;
  MapOutcome outcome = open_map_write(map, *system, map_path);
  if (outcome == MapOutcome::open_failed) {
    put_map_outcome(console.err, outcome, map_path, map);
    return kExitFailure;
  }
  system->keep_console_off_map(console);
  if (outcome != MapOutcome::written) {
    put_map_outcome(console.err, outcome, map_path, map);
    return kExitFailure;
  }
  PackListing listing;
  PackResult listed = list_pack(inf_path, listing);
  if (listed != PackResult::not_a_folder) {
    return run_pack(inf_path, listing, listed, map_path, settings, map, console);
  }
  InfFilePtr inf_file = open_inf_file(inf_path);
  if (inf_file == nullptr) return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  if (system->is_map(*inf_file)) return refuse_same_file(console, inf_path, map_path);
  OldMap old_map;
  if (settings.update) {
    outcome = read_old_map_bytes(map, kMaxInfBytes);
    if (outcome != MapOutcome::written) {
      put_map_outcome(console.err, outcome, map_path, map);
      return kExitFailure;
    }
    if (!read_old_map_text(map.old_bytes, old_map)) return no_memory(console);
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
  TextSink sink;
  sink.crlf = true;
  outcome = start_map_write(map, sink);
  if (outcome == MapOutcome::written) {
    convert_text(text, inf_path, settings.verbose, {sink, console.out, console.err},
                 settings.update ? &old_map : nullptr);
    bool lost = inf_text_lost();
    outcome = finish_map_write(map, sink, lost);
    if (lost) return fail(console, "Error opening \"", inf_path, "\" in read mode.\n");
  }
  if (outcome != MapOutcome::written) {
    put_map_outcome(console.err, outcome, map_path, map);
    return kExitFailure;
  }
  sink_put(console.out, "\nCreated \"");
  sink_put_name(console.out, map_path);
  sink_put(console.out, "\".\n");
  return kExitSuccess;
}

}  // namespace drvlist
