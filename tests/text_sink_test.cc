// The console's two streams: text put again and again is counted and goes out in chunks of
// copies, and must reach the terminal as the same puts made one by one would.
#include "map/text_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drvlist {
namespace {

std::string terminal;     // what reached the fake terminal, from both sinks
std::size_t writes_left;  // writes that succeed before one fails

bool write_to_terminal(std::intptr_t, const char* bytes, std::size_t size) {
  if (writes_left == 0) return false;
  --writes_left;
  terminal.append(bytes, size);
  return true;
}

struct Console {
  TextSink out;
  TextSink err;
  Console() {
    for (TextSink* sink : {&out, &err})
      sink->write = write_to_terminal;
    out.flush_before = &err;  // as the program sets them
    err.flush_before = &out;
  }
};

std::string copies(const std::string& text, std::size_t count) {
  std::string all;
  for (std::size_t i = 0; i < count; ++i)
    all += text;
  return all;
}

TEST(TextSink, RepeatsReachTheTerminalAsEachPutWould) {
  struct Case {
    const char* what;
    std::size_t size;    // of the text repeated
    std::size_t count;   // its puts, the first with sink_put_repeating
    std::size_t before;  // bytes on the same sink before it
  };
  const std::vector<Case> cases = {
      {"once", 165, 1, 0},
      {"a few", 165, 5, 0},
      {"into the chunk's last bytes", 165, kSinkChunk / 165 + 1, 0},
      {"after text that nearly fills a chunk", 100, 50, kSinkChunk - 150},
      {"over many chunks", 165, 20 * kSinkChunk / 165 + 7, 33},
      {"a text that fills a chunk exactly", kSinkChunk / 4, 9, 1},
      {"a text longer than a chunk", kSinkChunk + 3, 4, 10},
  };
  for (const Case& c : cases) {
    terminal.clear();
    writes_left = SIZE_MAX;
    Console console;
    std::string text(c.size, 'm');
    text.back() = '\n';
    sink_put(console.err, std::string(c.before, 'b'));
    sink_put_repeating(console.err, text);
    for (std::size_t i = 1; i < c.count; ++i)
      sink_put_repeat(console.err);
    sink_put(console.err, "after\n");
    EXPECT_TRUE(sink_flush(console.err)) << c.what;
    EXPECT_EQ(terminal, std::string(c.before, 'b') + copies(text, c.count) + "after\n") << c.what;
  }
}

TEST(TextSink, RepeatsKeepTheirPlaceAmongTheOtherStreamsText) {
  terminal.clear();
  writes_left = SIZE_MAX;
  Console console;
  const std::string note = "file a.inf, line 9 missing closing quote\n";
  const std::string other = "file a.inf, line 4 missing assignment '='\n";
  sink_put(console.out, "Reading\n");
  sink_put_repeating(console.err, note);
  sink_put_repeat(console.err);
  sink_put(console.out, "Writing 1\n");
  sink_put_repeat(console.err);
  sink_put(console.out, "Writing 2\n");
  sink_put_repeating(console.err, other);  // a new text ends the repeats of the last
  sink_put_repeat(console.err);
  sink_put_repeating(console.err, note);
  sink_flush(console.out);
  sink_flush(console.err);
  EXPECT_EQ(terminal, "Reading\n" + note + note + "Writing 1\n" + note + "Writing 2\n" + other +
                          other + note);
}

TEST(TextSink, AFailedWriteEndsTheRepeatsAndIsReported) {
  terminal.clear();
  writes_left = 2;
  Console console;
  const std::string text(1000, 'x');
  sink_put_repeating(console.err, text);
  for (int i = 0; i < 5000; ++i)
    sink_put_repeat(console.err);
  EXPECT_FALSE(sink_flush(console.err));
  EXPECT_EQ(terminal.size() % text.size(), 0u);  // whole copies only, then nothing
  EXPECT_LT(terminal.size(), 5001 * text.size());
}

// Sinks that keep their text (those of a pack's conversions, the tests') put each copy at once.
TEST(TextSink, ASinkThatKeepsItsTextHoldsEveryCopy) {
  TextSink kept;
  sink_put_repeating(kept, "a\n");
  sink_put_repeat(kept);
  sink_put(kept, "b\n");
  sink_put_repeat(kept);
  EXPECT_EQ(sink_text(kept), "a\na\nb\na\n");
}

}  // namespace
}  // namespace drvlist
