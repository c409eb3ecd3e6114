/*
 * Draws a one-line counter on the terminal and keeps it clear of other console text.
 * start_progress hooks both console sinks so that they erase the line, update_progress redraws it,
 * and end_progress removes line and hooks. The sinks hold a pointer to the Progress, so it must
 * stay in place until end_progress.
 */
#include "front/progress.h"

#include <algorithm>
#include <string>

namespace drvlist {

namespace {

constexpr auto kFirstAfter = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

void write_to_terminal(Progress& progress, const std::string& text) {
  TextSink& err = progress.console->err;
  // After one failed write the sink stays marked as failed and no further write is tried here.
  if (!err.failed) err.failed = !err.write(err.handle, text.data(), text.size());
}

void erase(Progress& progress) {
  if (progress.shown == 0) return;
  write_to_terminal(progress, "\r" + std::string(progress.shown, ' ') + "\r");
  progress.shown = 0;
}

void erase_before_write(void* context) {
  erase(*static_cast<Progress*>(context));
}

void set_hooks(Console& console, Progress* progress) {
  for (TextSink* sink : {&console.out, &console.err}) {
    sink->before_write = progress != nullptr ? erase_before_write : nullptr;
    sink->before_write_context = progress;
  }
}

}  // namespace

void start_progress(Progress& progress, Console& console, std::size_t total,
                    ProgressClock::time_point now) {
  progress.console = &console;
  progress.total = total;
  progress.started = now;
  progress.drawn_at = now;
  progress.shown = 0;
  set_hooks(console, &progress);
}

void update_progress(Progress& progress, std::size_t done, ProgressClock::time_point now) {
  if (progress.console == nullptr || now - progress.started <= kFirstAfter) return;
  // The first draw is over a second after `started`, where drawn_at starts.
  if (now - progress.drawn_at < kRedrawEvery) return;
  // What waits in the sinks goes out first, so that the line stands below it.
  sink_flush(progress.console->out);
  sink_flush(progress.console->err);
  // A flush that writes runs the hook, which erases the line and sets shown to 0, so shown is read
  // only after both flushes.
  std::string line = std::to_string(done) + " of " + std::to_string(progress.total) + " INF files";
  std::string text = "\r" + line;
  // With shown at 21 and a new line of 20 characters, one space covers the leftover character and
  // shown stays 21.
  if (line.size() < progress.shown) text += std::string(progress.shown - line.size(), ' ');
  write_to_terminal(progress, text);
  progress.shown = std::max(progress.shown, line.size());
  progress.drawn_at = now;
}

void end_progress(Progress& progress) {
  if (progress.console == nullptr) return;
  // Erasing writes through the console pointer, so that is cleared last; a second call then
  // returns at once.
  erase(progress);
  set_hooks(*progress.console, nullptr);
  progress.console = nullptr;
}

}  // namespace drvlist
