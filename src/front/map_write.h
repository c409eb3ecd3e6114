// How the map is written, on every system, through the steps of front/map_system.h.
//
//  1. The map path is opened when the run starts (created when missing); nothing in it
//     changes until the new map is complete. A run that finds the backup of rule 4 beside the
//     map stops there.
//  2. A stream (a device, a FIFO, a descriptor the process has open) gets the map as it comes.
//  3. A regular file with one name, in a folder that takes new files and renames, is
//     replaced: the new map goes to a temporary file beside it, which takes the old map's
//     attributes before its data (one that cannot take them all leaves the map to rule 4), is
//     flushed when the old map had bytes, and is renamed over the map; the folder is flushed
//     after that.
//  4. Any other regular file is written in place, from a new map complete in the temporary
//     file or in memory: the map is locked (a lock held by another program is waited for, at
//     most kLockWaitSeconds), the ending signals wait, the old bytes go to a backup beside the
//     map (MAP.drvlist-old, flushed) where the folder takes new files, the map grows to the new
//     length before its first byte changes (cut back to its old length when it cannot), is
//     overwritten chunk by chunk, cut to the new length and flushed, and the backup goes. A
//     failure once the overwrite began puts the old bytes back from the backup.
//  5. Update mode reads the old map through the file opened, never by its name again, and
//     reads it again once nothing else can write it, before any byte of it changes: a map that
//     changed is left as the other program wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "front/inf_file.h"
#include "front/map_system.h"

namespace drvlist {

inline constexpr int kLockWaitSeconds = 10;
// An in-place map is overwritten in chunks of this size.
inline constexpr std::size_t kInPlaceChunk = 256 * 1024;

// How a run's map write ended; each but `written` has its message (map_outcome_message).
enum class MapOutcome : unsigned char {
  written,
  open_failed,         // the map path cannot be opened for writing
  read_failed,         // update mode: the old map cannot be read
  no_memory,           // update mode: no room for the old map
  backup_left,         // a backup beside the map, left by an interrupted run
  write_failed,        // the new map cannot be written; the old map is whole
  busy,                // another program holds the map open
  locked,              // another program holds a lock on the map
  changed,             // update mode: another program wrote the map meanwhile
  not_on_disk,         // the new map is in place, but its flush failed
  backup_not_removed,  // the new map is in place, but its backup stays
};

enum class MapWay : unsigned char { replace, in_place, stream };

struct MapWriteState {
  MapSystem* system = nullptr;
  MapFacts facts;
  MapWay way = MapWay::stream;
  bool backup_allowed = false;  // the folder takes new files and renames, the map is readable
  bool update = false;          // the old map was read, and is checked before it changes
  bool locked = false;
  InfBytes old_bytes;  // update mode: the old map as it was read
};

// Rule 1: opens the map path and decides how it is written.
MapOutcome open_map_write(MapWriteState& state, MapSystem& system, const char* path);

// Rule 5: reads the whole old map into state.old_bytes (none when it held nothing); more than
// `limit` bytes, or no memory for them, is no_memory.
MapOutcome read_old_map_bytes(MapWriteState& state, std::size_t limit);

// Points `sink` where the new map goes. Not written: a temporary file the folder refused for
// any reason but permission.
MapOutcome start_map_write(MapWriteState& state, TextSink& sink);

// Ends the write once everything was put to `sink`; `keep_old` drops the new map and leaves
// the old one (and gives write_failed).
MapOutcome finish_map_write(MapWriteState& state, TextSink& sink, bool keep_old);

// Console text meant for a stream that is the map goes to the other stream, or nowhere when
// both are the map.
void keep_console_off_map(Console& console, MapSystem& system);

// Puts the message of `outcome` to `err`: `path` is the map path as given.
void put_map_outcome(TextSink& err, MapOutcome outcome, const char* path,
                     const MapWriteState& state);

}  // namespace drvlist
