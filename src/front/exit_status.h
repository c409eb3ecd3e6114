// The tool's exit statuses.
#pragma once

namespace drvlist {

enum ExitStatus : int {
  kExitSuccess = 0,    // help shown, or the map file written
  kExitFailure = 255,  // a bad command line, a file that failed, or no memory for the INF file
};

}  // namespace drvlist
