// The progress line of a long run over a driver pack: "12345 of 20000 INF files" on standard
// error, when that is a terminal and the run has taken more than a second. It is redrawn in
// place (a carriage return first) at most ten times a second, and erased before any other
// console text is written and at the end. It is written straight to the terminal, never into
// the console's sinks, so nothing of it reaches a file or a pipe.
#pragma once

#include <chrono>
#include <cstddef>

#include "front/platform.h"

namespace drvlist {

using ProgressClock = std::chrono::steady_clock;

struct Progress {
  Console* console = nullptr;  // none: no progress line
  std::size_t total = 0;       // the pack's INF files
  ProgressClock::time_point started;
  ProgressClock::time_point drawn_at;
  std::size_t shown = 0;  // the length of the line on the terminal; 0 when none is
};

// From `now` on the run counts `total` files; the console's sinks erase the line before they
// write. For a console whose standard error is a terminal (is_terminal) only.
void start_progress(Progress& progress, Console& console, std::size_t total,
                    ProgressClock::time_point now);

// `done` files are through: draws the line when it is due.
void update_progress(Progress& progress, std::size_t done, ProgressClock::time_point now);

// Erases the line and stops it; the console's sinks write as before.
void end_progress(Progress& progress);

}  // namespace drvlist
