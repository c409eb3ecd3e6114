// The conversion run over files: opens the map and the INF file, reads the INF file whole,
// converts it and reports.
#pragma once

#include "front/map_write.h"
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

// What a run says, for the run over a file and the run over a driver pack (front/pack_run.h).
// Each puts its message on the console and returns the status the run ends with.
int refuse_same_file(Console& console, const char* inf_path, const char* map_path);
int refuse_unreadable(Console& console, const char* inf_path);  // "... in read mode."
int no_memory(Console& console);
int map_failure(Console& console, MapOutcome outcome, const char* map_path,
                const MapWriteState& map);
int report_created(Console& console, const char* map_path);

// Update mode: reads the old map through the map opened into `old_map`; kExitSuccess, or a
// failure after its message.
int read_old_map_for_update(MapWriteState& map, const char* map_path, OldMap& old_map,
                            Console& console);

}  // namespace drvlist
