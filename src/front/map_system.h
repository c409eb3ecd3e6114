// The steps that writing the map is made of, as a system offers them. Which steps run, in
// what order, and what each outcome means for the user's files is decided once, in
// front/map_write.cc; a system only does the step it is asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "map/text_sink.h"

namespace drvlist {

struct Console;
struct InfFile;

// What a step did.
enum class Step : unsigned char {
  done,
  refused,  // not allowed here (permission, a read-only or append-only place, no such thing
            // on this file system, a lock or a share held by another program): fall back
  failed,   // anything else (no room, an I/O error, no descriptors or memory): give up
};

// The files a write works on: the map itself, the new map beside it, the old map's backup.
enum class MapPart : unsigned char { map, temporary, backup };

// What the map path opened.
struct MapFacts {
  bool regular = false;    // a regular file: replaced or written in place; else a stream
  bool one_name = false;   // a regular file with one name, outside the system's namespaces
  bool readable = false;   // opened for reading too: its old bytes can be read and kept
  bool busy = false;       // held open by another program that shares nothing
  std::uint64_t size = 0;  // a regular file's size when it was opened
};

class MapSystem {
 public:
  virtual ~MapSystem() = default;

  // Opens the map path for writing, and for reading where it may; created when missing. False
  // when it cannot be opened: missing folder, no permission, a folder, or a name of a
  // standard stream that was closed when the process started.
  virtual bool open_map(const char* path, MapFacts& facts) = 0;
  // Whether the console stream `handle` (a sink's) writes to the file the map path opened.
  virtual bool is_map_stream(std::intptr_t handle) = 0;
  // A stream that takes text and keeps none (the null device).
  virtual std::intptr_t null_stream() = 0;
  virtual bool is_map(const InfFile& inf) = 0;

  // The folder of the file the map path names (after links), held for the steps below.
  // refused: no permission, a read-only folder; failed: no descriptors or memory, an I/O error.
  virtual Step open_folder() = 0;
  // Whether names in the folder can be renamed over and removed (not an append-only folder).
  virtual bool folder_takes_renames() = 0;
  // The backup's name, beside the map, as the user would write it.
  virtual std::string backup_path() = 0;
  virtual bool backup_exists() = 0;

  // Makes the temporary file or the backup in the folder, without a name where it can.
  virtual Step create(MapPart part) = 0;
  // Gives the part the old map's owner and the like: the temporary file all of them (refused
  // when one cannot be given), the backup its owner and a mode no wider than the map's.
  virtual Step take_attributes(MapPart part) = 0;
  virtual Step read_at(MapPart part, std::uint64_t at, char* bytes, std::size_t size) = 0;
  virtual Step write_at(MapPart part, std::uint64_t at, const char* bytes, std::size_t size) = 0;
  virtual Step size_of(MapPart part, std::uint64_t& size) = 0;
  virtual Step set_size(MapPart part, std::uint64_t size) = 0;
  virtual Step flush(MapPart part) = 0;
  // Points `sink` at the map (a stream) or at the temporary file.
  virtual void point_sink(MapPart part, TextSink& sink) = 0;
  // Closes the map, as a stream is ended: failed when what was written did not all arrive.
  virtual Step close_map() = 0;

  // One try at locking the whole map against other writers: refused while another holds it.
  virtual Step lock_map() = 0;
  virtual void pause() = 0;  // a short wait between two tries
  // The ending signals (or console events) wait while held, and act once released.
  virtual void hold_signals(bool held) = 0;

  // Names the complete temporary file and renames it over the map's name, once that still
  // names the map. refused: the folder or the mount refuses the rename, not the map.
  virtual Step replace_map() = 0;
  // Names the complete backup, never over a file that has the name.
  virtual Step name_backup() = 0;
  virtual Step remove_backup() = 0;
  virtual Step flush_folder() = 0;
};

// The system this build runs on.
std::unique_ptr<MapSystem> make_map_system();

}  // namespace drvlist
