#include "front/map_write.h"

#include "front/platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace drvlist {

namespace {

bool done(Step step) {
  return step == Step::done;
}

// Holds the ending signals back while it lives.
struct SignalsHeld {
  MapSystem& system;
  explicit SignalsHeld(MapSystem& held) : system(held) { system.hold_signals(true); }
  ~SignalsHeld() { system.hold_signals(false); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// A chunk of memory for copying between two files: null when there is none.
struct CopyBuffer {
  char* bytes;
  explicit CopyBuffer(std::uint64_t size)
      : bytes(static_cast<char*>(std::malloc(std::min<std::uint64_t>(size, kInPlaceChunk) + 1))) {}
  ~CopyBuffer() { std::free(bytes); }
  CopyBuffer(const CopyBuffer&) = delete;
  CopyBuffer& operator=(const CopyBuffer&) = delete;
};

// Copies bytes [from, to) of one part to the same place in another, chunk by chunk.
bool copy_range(MapSystem& system, MapPart source, MapPart target, std::uint64_t from,
                std::uint64_t to) {
  if (from >= to) return true;
  CopyBuffer chunk(to - from);
  if (chunk.bytes == nullptr) return false;
  for (std::uint64_t at = from; at < to;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kInPlaceChunk));
    if (!done(system.read_at(source, at, chunk.bytes, n)) ||
        !done(system.write_at(target, at, chunk.bytes, n))) {
      return false;
    }
    at += n;
  }
  return true;
}

// Where the new map is while it is written in place: in memory, or in the temporary file.
struct NewMap {
  std::string_view text;
  bool in_temporary = false;
  std::uint64_t size = 0;
};

// Writes bytes [from, to) of the new map over the same place in the map, chunk by chunk.
bool put_new_map(MapSystem& system, const NewMap& map, std::uint64_t from, std::uint64_t to) {
  if (map.in_temporary) return copy_range(system, MapPart::temporary, MapPart::map, from, to);
  for (std::uint64_t at = from; at < to;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(to - at, kInPlaceChunk));
    if (!done(system.write_at(MapPart::map, at, map.text.data() + at, n))) return false;
    at += n;
  }
  return true;
}

// Rule 4's lock: polled, so that an ending signal ends the wait at once.
Step lock_with_wait(MapSystem& system) {
  constexpr int kTriesPerSecond = 20;
  for (int attempt = 0;; ++attempt) {
    Step step = system.lock_map();
    if (step != Step::refused || attempt == kLockWaitSeconds * kTriesPerSecond) return step;
    system.pause();
  }
}

// Rule 5: whether the map still holds what was read at the start.
bool map_unchanged(MapWriteState& state) {
  MapSystem& system = *state.system;
  std::uint64_t size = 0;
  if (!done(system.size_of(MapPart::map, size)) || size != state.old_bytes.size) return false;
  CopyBuffer chunk(size);
  if (chunk.bytes == nullptr) return false;
  for (std::uint64_t at = 0; at < size;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - at, kInPlaceChunk));
    if (!done(system.read_at(MapPart::map, at, chunk.bytes, n)) ||
        std::memcmp(chunk.bytes, state.old_bytes.data.get() + at, n) != 0) {
      return false;
    }
    at += n;
  }
  return true;
}

// The lock, and rule 5's check under it. `written` when the write may go on.
MapOutcome lock_and_check(MapWriteState& state) {
  if (!state.locked) {
    Step lock = lock_with_wait(*state.system);
    if (lock == Step::refused) return MapOutcome::locked;
    if (lock == Step::failed) return MapOutcome::write_failed;
    state.locked = true;
  }
  if (state.update && !map_unchanged(state)) return MapOutcome::changed;
  return MapOutcome::written;
}

enum class Backup : unsigned char { none, made, failed };

// Rule 4's backup of the old map's `size` bytes, named and flushed.
Backup make_backup(MapSystem& system, std::uint64_t size) {
  Step created = system.create(MapPart::backup);
  if (created == Step::refused) return Backup::none;  // a folder that takes no new file
  if (created == Step::failed || system.take_attributes(MapPart::backup) == Step::failed ||
      !copy_range(system, MapPart::map, MapPart::backup, 0, size) ||
      !done(system.flush(MapPart::backup)) || !done(system.name_backup())) {
    return Backup::failed;
  }
  if (!done(system.flush_folder())) {
    system.remove_backup();
    return Backup::failed;
  }
  return Backup::made;
}

// After a failure once the overwrite began: the old bytes back from the backup.
MapOutcome restore(MapSystem& system, Backup backup, std::uint64_t old_size) {
  if (backup == Backup::made && copy_range(system, MapPart::backup, MapPart::map, 0, old_size) &&
      done(system.set_size(MapPart::map, old_size)) && done(system.flush(MapPart::map))) {
    system.remove_backup();  // the old map is whole again: a backup left is only a copy
  }
  return MapOutcome::write_failed;
}

MapOutcome write_in_place(MapWriteState& state, const NewMap& map) {
  MapSystem& system = *state.system;
  MapOutcome checked = lock_and_check(state);
  if (checked != MapOutcome::written) return checked;
  SignalsHeld held(system);
  std::uint64_t old_size = 0;
  if (!done(system.size_of(MapPart::map, old_size))) return MapOutcome::write_failed;
  Backup backup = Backup::none;
  if (state.backup_allowed && old_size > 0) {
    backup = make_backup(system, old_size);
    if (backup == Backup::failed) return MapOutcome::write_failed;
  }
  // The room first, beyond the old end: a full disk or a size limit fails here, before the
  // first byte of the old map changes, and the map is cut back to what it was.
  if (map.size > old_size && !put_new_map(system, map, old_size, map.size)) {
    bool cut = done(system.set_size(MapPart::map, old_size));
    if (cut && backup == Backup::made) system.remove_backup();
    if (!cut) return restore(system, backup, old_size);
    return MapOutcome::write_failed;
  }
  if (!put_new_map(system, map, 0, std::min(old_size, map.size)) ||
      !done(system.set_size(MapPart::map, map.size))) {
    return restore(system, backup, old_size);
  }
  bool flushed = done(system.flush(MapPart::map));
  if (backup == Backup::made && !done(system.remove_backup())) {
    return MapOutcome::backup_not_removed;
  }
  return flushed ? MapOutcome::written : MapOutcome::not_on_disk;
}

MapOutcome write_in_place_from_temporary(MapWriteState& state) {
  NewMap map;
  map.in_temporary = true;
  if (!done(state.system->size_of(MapPart::temporary, map.size))) return MapOutcome::write_failed;
  return write_in_place(state, map);
}

MapOutcome replace(MapWriteState& state) {
  MapSystem& system = *state.system;
  if (state.facts.size > 0 && !done(system.flush(MapPart::temporary))) {
    return MapOutcome::write_failed;
  }
  if (state.update) {
    MapOutcome checked = lock_and_check(state);
    if (checked != MapOutcome::written) return checked;
  }
  Step replaced = system.replace_map();
  if (replaced == Step::refused) {
    state.locked = false;  // the map may have been opened again for it
    return write_in_place_from_temporary(state);
  }
  if (replaced == Step::failed) {
    return state.facts.busy ? MapOutcome::busy : MapOutcome::write_failed;
  }
  if (state.facts.size > 0 && !done(system.flush_folder())) return MapOutcome::not_on_disk;
  return MapOutcome::written;
}

}  // namespace

MapOutcome open_map_write(MapWriteState& state, MapSystem& system, const char* path) {
  state.system = &system;
  if (!system.open_map(path, state.facts)) return MapOutcome::open_failed;
  if (!state.facts.regular) {
    state.way = MapWay::stream;
    return MapOutcome::written;
  }
  state.way = MapWay::in_place;
  if (state.facts.busy) return MapOutcome::written;  // told when the write starts
  Step folder = system.open_folder();
  if (folder == Step::failed) return MapOutcome::write_failed;
  if (folder == Step::refused) return MapOutcome::written;  // in place, without a backup
  if (system.backup_exists()) return MapOutcome::backup_left;
  bool renames = system.folder_takes_renames();
  state.backup_allowed = renames && state.facts.readable;
  if (renames && state.facts.one_name) state.way = MapWay::replace;
  return MapOutcome::written;
}

MapOutcome read_old_map_bytes(MapWriteState& state, std::size_t limit) {
  if (!state.facts.regular || state.facts.busy) return MapOutcome::written;  // nothing to keep
  state.update = true;
  if (state.facts.size == 0) return MapOutcome::written;
  if (!state.facts.readable) return MapOutcome::read_failed;
  if (state.facts.size > limit) return MapOutcome::no_memory;
  std::size_t size = static_cast<std::size_t>(state.facts.size);
  state.old_bytes.data.reset(static_cast<char*>(std::malloc(size)));
  if (state.old_bytes.data == nullptr) return MapOutcome::no_memory;
  if (!done(state.system->read_at(MapPart::map, 0, state.old_bytes.data.get(), size))) {
    return MapOutcome::read_failed;
  }
  state.old_bytes.size = size;
  return MapOutcome::written;
}

MapOutcome start_map_write(MapWriteState& state, TextSink& sink) {
  MapSystem& system = *state.system;
  if (state.facts.busy) return MapOutcome::busy;
  sink.write = nullptr;  // in place: the new map is kept in memory until it is complete
  switch (state.way) {
    case MapWay::stream:
      system.point_sink(MapPart::map, sink);
      return MapOutcome::written;
    case MapWay::in_place:
      return MapOutcome::written;
    case MapWay::replace:
      break;
  }
  // The old map's attributes go to the new file before its data: some (copy-on-write off,
  // compression) take effect only on an empty file. A file that cannot take them all leaves
  // the map to be written in place.
  Step created = system.create(MapPart::temporary);
  if (created == Step::done) created = system.take_attributes(MapPart::temporary);
  if (created == Step::failed) return MapOutcome::write_failed;
  if (created == Step::refused) {
    state.way = MapWay::in_place;
    return MapOutcome::written;
  }
  system.point_sink(MapPart::temporary, sink);
  return MapOutcome::written;
}

MapOutcome finish_map_write(MapWriteState& state, TextSink& sink, bool keep_old) {
  bool complete = sink_flush(sink) && !keep_old;
  switch (state.way) {
    case MapWay::stream: {
      bool closed = done(state.system->close_map());
      return complete && closed ? MapOutcome::written : MapOutcome::write_failed;
    }
    case MapWay::in_place: {
      if (!complete) return MapOutcome::write_failed;
      NewMap map;
      map.text = sink_text(sink);
      map.size = map.text.size();
      return write_in_place(state, map);
    }
    case MapWay::replace:
      return complete ? replace(state) : MapOutcome::write_failed;
  }
  return MapOutcome::write_failed;
}

void keep_console_off_map(Console& console, MapSystem& system) {
  bool out_is_map = system.is_map_stream(console.out.handle);
  bool err_is_map = system.is_map_stream(console.err.handle);
  if (!out_is_map && !err_is_map) return;
  std::intptr_t nowhere = out_is_map && err_is_map ? system.null_stream() : -1;
  std::intptr_t out = console.out.handle;
  if (out_is_map) console.out.handle = err_is_map ? nowhere : console.err.handle;
  if (err_is_map) console.err.handle = out_is_map ? nowhere : out;
  console_streams_moved(console);
}

void put_map_outcome(TextSink& err, MapOutcome outcome, const char* path,
                     const MapWriteState& state) {
  auto put = [&](std::string_view before, std::string_view after) {
    sink_put_about_name(err, before, path, after);
  };
  auto put_backup = [&](std::string_view before, std::string_view middle, std::string_view after) {
    put(before, middle);
    sink_put_name(err, state.system->backup_path());
    sink_put(err, after);
  };
  switch (outcome) {
    case MapOutcome::written:
      return;
    case MapOutcome::open_failed:
      return put("Error opening \"", "\" in write mode\n");
    case MapOutcome::read_failed:
      return put("Error opening \"", "\" in read mode.\n");
    case MapOutcome::no_memory:
      return sink_put(err, "Insufficient memory for buffer!\n");
    case MapOutcome::backup_left:
      return put_backup("A backup of \"",
                        "\" was left by an interrupted run: ", ". Look at it, then remove it.\n");
    case MapOutcome::write_failed:
      return put("Error writing \"", "\"\n");
    case MapOutcome::busy:
      return put("Error writing \"", "\": it is open in another program.\n");
    case MapOutcome::locked:
      return put("The map \"", "\" is locked by another program; nothing was written.\n");
    case MapOutcome::changed:
      return put("The map \"", "\" changed while it was updated; nothing was written.\n");
    case MapOutcome::not_on_disk:
      return put("The map \"", "\" was written but may not be on disk.\n");
    case MapOutcome::backup_not_removed:
      return put_backup("The map \"", "\" was written, but its backup ",
                        " could not be removed.\n");
  }
}

}  // namespace drvlist
