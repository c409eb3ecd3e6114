// What differs between systems, behind one small interface: the command line's arguments, the
// console, reading the INF file whole, telling whether two names are one file, and the steps
// of writing the map (front/map_system.h). front/posix/ implements it with POSIX calls (and
// the Linux extras where the build has them), front/win32/ with the Win32 API; nothing else in
// the tool sees a system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "front/inf_file.h"
#include "front/pack_order.h"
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

// After the console's sinks were pointed at other streams: each fits what its stream is now
// (a console, or a file or pipe).
void console_streams_moved(Console& console);

// Whether the sink writes to a terminal (a console window on Windows).
bool is_terminal(const TextSink& sink);

// Once everything was written: where the system would close the program's own console window
// at once, it waits for the user to read it.
void end_process(Console& console);

// Two names of one existing file, told without opening either (a FIFO named twice would wait
// for ever).
bool same_file_by_name(const char* a, const char* b);

struct InfFile;  // the INF file, open for reading
void close_file(InfFile* file);
struct CloseFile {
  void operator()(InfFile* file) const { close_file(file); }
};
using InfFilePtr = std::unique_ptr<InfFile, CloseFile>;

// Null when the INF file cannot be opened for reading (also a name of a standard stream that
// was closed when the process started).
InfFilePtr open_inf_file(const char* path);

// open_inf_file for an INF file of a pack, whose PATH (as shown) is `path`.
InfFilePtr open_pack_file(const PackPath& file, const std::string& path);

// Reads the INF file to its end (or maps it). More than `limit` bytes, or no memory for them,
// is too_large; a file that changed while it was read is read_failed.
// `may_map` false: always read, never mapped (a pack read on several threads, where one
// lease signal could not tell whose mapping it is for).
InfReadResult read_inf_file(InfFile& inf, std::size_t limit, InfBytes& bytes, bool may_map = true);

// The CPUs the process may run on (its affinity), at least 1.
unsigned usable_cpus();

// Before a pack's worker threads start: memory a thread frees stays with the process for the
// next file rather than going back to the system. Handing it back and faulting it in again
// costs little on one thread, but every page fault and heap change of one thread waits for the
// others' (on Linux the address space has one lock), and the threads would spend most of
// their time waiting.
void keep_freed_memory();

// While masked, threads started take none of the signals a run answers (the ending ones, the
// lease's): those are taken where the write policy expects them, on the first thread.
void mask_signals_for_new_threads(bool masked);

// The separator of the paths the system writes: '/', or '\\' on Windows.
char path_separator();

// A driver pack: the INF files below a folder given as the INF parameter.
struct PackListing {
  std::vector<PackPath> files;  // in the pack's order (front/pack_order.h)
  PackPath failed;  // when not listed: the folder below it that cannot be listed (none: itself)
};
enum class PackResult { listed, not_a_folder, failed };

// Lists the INF files below `folder`, at any depth: files whose names end in .inf in any
// letter case, and links to them (a link to anything else, or a folder that is a link or a
// junction, is passed over; so is a folder already on the path, so that no loop can start).
// `folder` itself may be a link. An entry that vanished or a dangling link with an INF name is
// listed, so that reading it fails with its name.
PackResult list_pack(const char* folder, PackListing& listing);

// True once the INF text in memory was lost or changed under the run (a mapping whose file
// shrank): the map must not be written from it.
bool inf_text_lost();

// The map is written through front/map_system.h (make_map_system).

}  // namespace drvlist
