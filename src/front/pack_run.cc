#include "front/pack_run.h"

#include <cstdlib>
#include <cstring>

#include "front/convert.h"
#include "front/exit_status.h"
#include "front/inf_file.h"
#include "map/conversion_state.h"

namespace drvlist {

namespace {

// A name as the console shows it (control bytes as \xHH): how a pack's paths, which come from
// an archive rather than from the user's typing, stand in the map and in messages.
std::string shown(std::string_view name) {
  TextSink sink;
  sink_put_name(sink, name);
  return std::string(sink_text(sink));
}

// The folder parameter as typed, less its trailing separators (a root keeps its own).
std::string pack_folder_shown(std::string_view folder) {
  auto is_separator = [](char c) { return c == '/' || c == path_separator(); };
  std::size_t end = folder.size();
  while (end > 1 && is_separator(folder[end - 1]) && !(end == 3 && folder[1] == ':'))
    --end;
  return std::string(folder.substr(0, end));
}

// A file's PATH: the folder, one separator, then its path below the folder.
std::string path_in_pack(const std::string& folder, const PackPath& file) {
  std::string path = folder;
  for (const std::string& part : file.parts) {
    if (path.empty() || path.back() != path_separator()) path += path_separator();
    path += part;
  }
  return path;
}

struct PackRun {
  Console& console;
  bool verbose;
  std::string folder;    // as shown in paths
  const char* map_path;  // as given
};

int fail_on(PackRun& run, const std::string& path, const char* message_after) {
  if (!run.verbose) {
    sink_put(run.console.out, "Reading \"");
    sink_put_name(run.console.out, path);
    sink_put(run.console.out, "\"\n");
  }
  if (message_after == nullptr) {
    sink_put(run.console.err, "Insufficient memory for buffer!\n");
  } else {
    sink_put(run.console.err, "Error opening \"");
    sink_put_name(run.console.err, path);
    sink_put(run.console.err, message_after);
  }
  return kExitFailure;
}

// The part of the old map that the INF file at `path` keeps drivers from: the blocks under its
// ";INF file" line and those under none. `entries` gives each one's place in the old map.
OldMap part_of(const OldMap& old_map, const std::string& path, std::vector<std::size_t>& entries) {
  OldMap part;
  entries.clear();
  for (std::size_t i = 0; i < old_map.drivers.size(); ++i) {
    const OldDriver& entry = old_map.drivers[i];
    if (!entry.part.empty() && entry.part != path) continue;
    part.drivers.push_back(entry);
    entries.push_back(i);
  }
  return part;
}

// Reads and converts one INF file of the pack into `map`: kExitSuccess, or a failure after its
// message. Counts the file in `with_cards` when its part of the map is not empty.
int convert_file(PackRun& run, MapSystem& system, const std::string& raw_path,
                 const OldMap* old_map, std::vector<bool>& kept, TextSink& map, int& with_cards) {
  std::string path = shown(raw_path);
  InfFilePtr file = open_inf_file(raw_path.c_str());
  if (file == nullptr) return fail_on(run, path, "\" in read mode.\n");
  if (system.is_map(*file)) {
    sink_put(run.console.err, "Inffile \"");
    sink_put_name(run.console.err, path);
    sink_put(run.console.err, "\" and mapfile \"");
    sink_put_name(run.console.err, run.map_path);
    sink_put(run.console.err, "\" are the same file!\n");
    return kExitFailure;
  }
  InfBytes bytes;
  switch (read_inf_file(*file, kMaxInfBytes, bytes)) {
    case InfReadResult::ok:
      break;
    case InfReadResult::read_failed:
      return fail_on(run, path, "\" in read mode.\n");
    case InfReadResult::too_large:
      return fail_on(run, path, nullptr);
  }
  file.reset();
  std::string_view text;
  if (!prepare_inf_text(bytes, text)) return fail_on(run, path, nullptr);
  if (run.verbose) {
    sink_put(run.console.out, "Reading \"");
    sink_put_name(run.console.out, path);
    sink_put(run.console.out, "\"\n");
  }
  TextSink part;  // LF line ends; the map's sink makes them CR LF
  std::vector<std::size_t> entries;
  OldMap old_part;
  std::vector<bool> part_kept;
  if (old_map != nullptr) old_part = part_of(*old_map, path, entries);
  convert_text(text, path, run.verbose, {part, run.console.out, run.console.err},
               old_map != nullptr ? &old_part : nullptr, &part_kept);
  if (inf_text_lost()) return fail_on(run, path, "\" in read mode.\n");
  for (std::size_t i = 0; i < part_kept.size(); ++i) {
    if (part_kept[i]) kept[entries[i]] = true;
  }
  if (sink_text(part).empty()) return kExitSuccess;
  ++with_cards;
  sink_put(map, ";INF file \"");
  sink_put(map, path);
  sink_put(map, "\"\n");
  sink_put(map, sink_text(part));
  return kExitSuccess;
}

void put_count(TextSink& out, std::size_t files, int with_cards) {
  sink_put(out, "\nRead ");
  sink_put_unsigned(out, static_cast<std::uint32_t>(files));
  sink_put(out, files == 1 ? " INF file, " : " INF files, ");
  sink_put_unsigned(out, static_cast<std::uint32_t>(with_cards));
  sink_put(out, " with PCI cards.\n");
}

}  // namespace

int run_pack(const char* folder, const PackListing& listing, PackResult listed,
             const char* map_path, RunSettings settings, MapWriteState& map_state,
             Console& console) {
  PackRun run{console, settings.verbose, pack_folder_shown(folder), map_path};
  if (listed == PackResult::failed) {
    std::string path =
        listing.failed.empty() ? run.folder : path_in_pack(run.folder, {{listing.failed}});
    return fail_on(run, shown(path), "\" in read mode.\n");
  }
  if (listing.files.empty()) {
    sink_put(console.err, "No INF file in \"");
    sink_put_name(console.err, folder);
    sink_put(console.err, "\".\n");
    return kExitFailure;
  }
  OldMap old_map;
  if (settings.update) {
    MapOutcome outcome = read_old_map_bytes(map_state, kMaxInfBytes);
    if (outcome != MapOutcome::written) {
      put_map_outcome(console.err, outcome, map_path, map_state);
      return kExitFailure;
    }
    if (!read_old_map_text(map_state.old_bytes, old_map)) {
      sink_put(console.err, "Insufficient memory for buffer!\n");
      return kExitFailure;
    }
  }
  TextSink map;
  map.crlf = true;
  MapOutcome outcome = start_map_write(map_state, map);
  if (outcome != MapOutcome::written) {
    put_map_outcome(console.err, outcome, map_path, map_state);
    return kExitFailure;
  }
  std::vector<bool> kept(old_map.drivers.size(), false);
  int with_cards = 0;
  for (const PackPath& file : listing.files) {
    int status = convert_file(run, *map_state.system, path_in_pack(run.folder, file),
                              settings.update ? &old_map : nullptr, kept, map, with_cards);
    if (status != kExitSuccess) return status;  // the old map stays
  }
  if (settings.update) report_kept_for_no_card(console.err, old_map, kept);
  outcome = finish_map_write(map_state, map, false);
  if (outcome != MapOutcome::written) {
    put_map_outcome(console.err, outcome, map_path, map_state);
    return kExitFailure;
  }
  put_count(console.out, listing.files.size(), with_cards);
  sink_put(console.out, "\nCreated \"");
  sink_put_name(console.out, map_path);
  sink_put(console.out, "\".\n");
  return kExitSuccess;
}

}  // namespace drvlist
