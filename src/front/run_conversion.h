// The conversion run over files: opens the map and the INF file, reads the INF file whole,
// converts it and reports.
#pragma once

#include "front/inf_file.h"
#include "front/platform.h"
#include "map/old_map.h"

namespace drvlist {

struct RunSettings {
  bool verbose = false;
  bool update = false;  // keep the DOS drivers the old map's user wrote (map/update_plan.h)
  int jobs = 0;         // --jobs=N: the threads a driver pack is read on; 0: one per CPU
};

// Returns kExitSuccess when the map file was written, else kExitFailure after a message on
// console.err. An existing map file keeps its content unless the INF file was read in full.
int run_conversion(const char* inf_path, const char* map_path, RunSettings settings,
                   Console& console);

// Update mode: what the old map's bytes hold. False when there is no memory for its text.
bool read_old_map_text(const InfBytes& old_bytes, OldMap& old_map);

}  // namespace drvlist
