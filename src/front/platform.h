// What differs between systems, behind one small interface: the command line's arguments, the
// console, reading the INF file whole, telling whether two names are one file, and writing the
// map safely. front/posix/ implements it with POSIX calls (and the Linux extras where the
// build has them), front/win32/ with the Win32 API; nothing else in the tool sees a system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "front/inf_file.h"
#include "map/text_sink.h"

namespace drvlist {

struct Console {
  TextSink out;
  TextSink err;
};

// Before anything else is opened: standard streams that are closed are opened on the null
// device, and the signals or console events that a run answers are set up.
void start_process();

// The command line's arguments as UTF-8, the program's name first.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Points the console's sinks at standard output and standard error, with the line ends the
// system's console text has.
void open_console(Console& console);

// Two names of one existing file, told without opening either (a FIFO named twice would wait
// for ever).
bool same_file_by_name(const char* a, const char* b);

struct InfFile;  // the INF file, open for reading
struct MapFile;  // the map path, open for writing, and what its replacement needs
void close_file(InfFile* file);
void close_file(MapFile* file);  // removes a temporary file left over
struct CloseFile {
  void operator()(InfFile* file) const { close_file(file); }
  void operator()(MapFile* file) const { close_file(file); }
};
using InfFilePtr = std::unique_ptr<InfFile, CloseFile>;
using MapFilePtr = std::unique_ptr<MapFile, CloseFile>;

// Opens the map path for writing (created when missing); nothing in it changes until
// finish_map_write. Null when it cannot be opened.
MapFilePtr open_map_file(const char* path);

// Console text meant for a stream that is the map goes to the other stream, or nowhere when
// both are the map.
void keep_console_off_map(Console& console, const MapFile& map);

// Null when the INF file cannot be opened for reading.
InfFilePtr open_inf_file(const char* path);

bool same_file(const InfFile& inf, const MapFile& map);

// Reads the INF file to its end (or maps it). More than `limit` bytes, or no memory for them,
// is too_large; a file that changed while it was read is read_failed.
InfReadResult read_inf_file(InfFile& inf, std::size_t limit, InfBytes& bytes);

// True once the INF text in memory was lost or changed under the run (a mapping whose file
// shrank): the map must not be written from it.
bool inf_text_lost();

// Update mode: whether the map was a regular file with bytes in it when it was opened, so that
// there is an old map to read (through open_inf_file, and same_file to see it is the one).
bool map_had_bytes(const MapFile& map);

// Points `sink` where the new map goes. False when that place cannot be had.
bool start_map_write(MapFile& map, TextSink& sink);

// Ends the write once everything was put to `sink`, replacing the map or writing it in place;
// `keep_old` drops the new map and leaves the old one. Returns whether the new map is in place.
bool finish_map_write(MapFile& map, TextSink& sink, bool keep_old);

}  // namespace drvlist
