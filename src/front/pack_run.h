// The run over a driver pack: a folder given as the INF parameter. Every INF file below it
// (list_pack, in the pack's order: front/pack_order.h) goes into the one map, each as a run of
// that file alone writes it, after a line ";INF file "PATH"" (PATH: the folder as typed, less
// its trailing separators, then the file's path below it; control bytes shown as \xHH). A file
// with no device line adds nothing. The messages of each file come in order; with -v,
// "Reading "PATH"" stands before each file's lines, and without it before a failure only.
// "Read N INF files, M with PCI cards." comes before "Created". A file or folder that cannot be
// read stops the run with the old map whole, and so does a folder without INF files.
// In update mode each file's part keeps the user's drivers of the old map's blocks under its
// ";INF file" line and of the blocks under none; the drivers kept for no card are told once,
// after the whole pack.
#pragma once

#include "front/map_write.h"
#include "front/platform.h"
#include "front/run_conversion.h"

namespace drvlist {

// `listing` and `listed` are what list_pack gave for `folder`; the map is opened (map_state).
int run_pack(const char* folder, const PackListing& listing, PackResult listed,
             const char* map_path, RunSettings settings, MapWriteState& map_state,
             Console& console);

}  // namespace drvlist
