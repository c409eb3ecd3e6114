// The map file: opened first, replaced whole at the end.
//
// A map that is a regular file with one name (or did not exist) is written to a fresh
// temporary file in the same folder, which takes the old map's permission bits, owner and
// group and is then renamed over it: a reader sees the old map or the whole new one, and a
// failed write leaves the old map as it was. A map path that is a symbolic link replaces the
// link's target. Everything else is written in place, emptied first: a file with more than one
// name (so that every name shows the new map), a device, a FIFO, anything under /dev or /proc
// (/dev/stdout), and a map whose folder cannot take a new file.
#pragma once

#include <string>

namespace drvlist {

struct MapFile {
  int fd = -1;             // the map path, opened for writing
  int write_fd = -1;       // where the new map goes: fd, or the temporary file
  std::string temp_path;   // the temporary file; empty when writing in place
  std::string final_path;  // what the temporary file replaces
  ~MapFile();              // closes what is open and removes a temporary file left over
};

// Opens (creating when missing, 0666 less the umask) the map path for writing; nothing in
// it changes yet. False when it cannot be opened.
bool open_map_file(MapFile& map, const char* path);

// Gets write_fd ready for the new map. False when an in-place map cannot be emptied.
bool start_map_write(MapFile& map, const char* path);

// Ends the write: `written` says whether everything reached write_fd. Closes it and, for a
// temporary file, gives it the old map's mode and owner and renames it over the map; when
// anything failed the temporary file is removed. Returns whether the new map is in place.
bool finish_map_write(MapFile& map, bool written);

}  // namespace drvlist
