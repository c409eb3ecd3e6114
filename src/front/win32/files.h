// What the Win32 implementation of front/platform.h shares between its files.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "front/platform.h"

namespace drvlist {

// A file as the system knows it: two names or handles are one file when these agree.
struct FileIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool known = false;
  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index_high == other.index_high &&
           index_low == other.index_low;
  }
};

FileIdentity identity_of(HANDLE handle);

struct InfFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// Writes all `size` bytes to the file or pipe `handle`: the sinks' write for files.
bool write_to_handle(std::intptr_t handle, const char* bytes, std::size_t size);

// The sinks' write for standard output and error: a console gets the text as UTF-16 (text that
// is not valid UTF-8 read in the ANSI code page); a file or pipe gets the bytes.
bool write_to_console(std::intptr_t handle, const char* bytes, std::size_t size);

// Marks the files made beside the map for deletion: what a console event does before the
// process ends.
void remove_temporary_file_now();

// While held, a console event waits: it ends the process once the outermost hold ends.
void hold_console_events(bool held);
// Called by a console event: true when events are held (the event is then noted to act
// later).
bool console_events_held();

}  // namespace drvlist
