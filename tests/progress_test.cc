// The progress line of a pack's run, drawn on a fake terminal with a clock the test sets.
#include "front/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace drvlist {
namespace {

std::string terminal;  // what reached the fake terminal, from both sinks

bool write_to_terminal(std::intptr_t, const char* bytes, std::size_t size) {
  terminal.append(bytes, size);
  return true;
}

struct ProgressTest : ::testing::Test {
  Console console;
  Progress progress;
  ProgressClock::time_point start{};

  void SetUp() override {
    terminal.clear();
    for (TextSink* sink : {&console.out, &console.err}) {
      sink->write = write_to_terminal;
      sink->handle = 2;
    }
    console.out.flush_before = &console.err;  // as the program sets them
    console.err.flush_before = &console.out;
    start_progress(progress, console, 20000, start);
  }
  ProgressClock::time_point at_ms(int ms) { return start + std::chrono::milliseconds(ms); }
};

TEST_F(ProgressTest, DrawnAfterASecondAtMostTenTimesASecond) {
  update_progress(progress, 10, at_ms(500));
  update_progress(progress, 20, at_ms(1000));
  EXPECT_EQ(terminal, "");  // not before the run has taken more than a second
  update_progress(progress, 30, at_ms(1001));
  EXPECT_EQ(terminal, "\r30 of 20000 INF files");
  update_progress(progress, 40, at_ms(1050));
  update_progress(progress, 12345, at_ms(1101));
  EXPECT_EQ(terminal, "\r30 of 20000 INF files\r12345 of 20000 INF files");
  terminal.clear();
  end_progress(progress);
  EXPECT_EQ(terminal, "\r" + std::string(24, ' ') + "\r");
  update_progress(progress, 12346, at_ms(5000));  // ended: nothing more
  sink_put(console.err, "text\n");
  sink_flush(console.err);
  EXPECT_EQ(terminal, "\r" + std::string(24, ' ') + "\rtext\n");
}

TEST_F(ProgressTest, ErasedBeforeOtherTextWhichStandsAboveTheNextLine) {
  update_progress(progress, 5, at_ms(1200));
  sink_put(console.out, "Reading \"pack/a.inf\"\n");
  sink_put(console.err, "file pack/a.inf, line 3 missing closing quote\n");
  sink_flush(console.err);  // text written by the run: the line goes first
  EXPECT_EQ(terminal, "\r5 of 20000 INF files\r" + std::string(20, ' ') +
                          "\rReading \"pack/a.inf\"\n"
                          "file pack/a.inf, line 3 missing closing quote\n");
  terminal.clear();
  update_progress(progress, 6, at_ms(1250));  // not yet due
  sink_put(console.err, "more\n");
  update_progress(progress, 7, at_ms(1300));  // due: what waits goes out first
  EXPECT_EQ(terminal, "more\n\r7 of 20000 INF files");
  end_progress(progress);
}

}  // namespace
}  // namespace drvlist
