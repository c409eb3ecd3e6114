// Standard input, output and error as a run finds them.
#pragma once

namespace drvlist {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, before anything else is
// opened: a file the run opens never takes a standard stream's number, so console text cannot
// reach the map or the INF file.
void open_closed_standard_streams();

}  // namespace drvlist
