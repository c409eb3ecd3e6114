// An output stream: the map file, standard output or standard error.
//
// Text collects in `buffer`, whose first `used` bytes are the text and the rest room for more
// (sink_text gives the text). A sink with a `write` writes its text out through it whenever it
// grows past a chunk, and on sink_flush; a sink without one keeps everything, which is how the
// tests and the fuzzer read what a conversion wrote. A sink with `crlf` writes every
// line feed as CR LF, as a DOS text stream does, as it is put.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace drvlist {

// Writes all `size` bytes to the file or stream `handle` (a descriptor, or a system handle):
// false when they could not all be written.
using SinkWrite = bool (*)(std::intptr_t handle, const char* bytes, std::size_t size);

// The room a sink's text goes into. Room is not cleared when it is made: each byte is written
// before it is read, and room that is never used is never touched (a sink that writes takes
// its whole chunk at once).
struct SinkBuffer {
  std::unique_ptr<char[]> bytes;
  std::size_t room = 0;
  char* data() { return bytes.get(); }
  const char* data() const { return bytes.get(); }
  std::size_t size() const { return room; }
};

struct TextSink {
  SinkBuffer buffer;     // grown only by sink_room: its size is the room, not the text
  std::size_t used = 0;  // the text's length
  SinkWrite write = nullptr;
  std::intptr_t handle = -1;
  bool crlf = false;
  bool failed = false;  // a write failed; nothing more is written
  // Written out before this sink writes, so that two sinks on one terminal keep their order.
  TextSink* flush_before = nullptr;
  // Called before this sink writes (a progress line on the terminal erases itself).
  void (*before_write)(void* context) = nullptr;
  void* before_write_context = nullptr;
  // Turns a name read from a file's text into the text this sink shows, using `room` when it
  // makes a new one (on a Windows console: 8-bit text in the ANSI code page into UTF-8, so
  // that each piece of a message is read in its own encoding). None: the bytes as they are.
  std::string_view (*file_text)(std::string_view name, std::string& room) = nullptr;
  // The text sink_put_repeating last put, and how many times sink_put_repeat has put it since
  // without copying it yet (a console sink only): a key that many device lines share gives the
  // same messages for each, a million times in a large file, and they go out a chunk of copies
  // at a time, one chunk written again and again.
  std::string repeating;
  std::size_t repeats = 0;
};

void sink_put(TextSink& sink, std::string_view text);  // defined below
// sink_put for text that holds no line feed: names, IDs, the fixed pieces of a record.
void sink_put_plain(TextSink& sink, std::string_view text);
void sink_end_line(TextSink& sink);                           // a line feed, or CR LF
void sink_put_unsigned(TextSink& sink, std::uint32_t value);  // as "%u"
void sink_put_hex4(TextSink& sink, std::uint16_t value);      // as "%04X"

// Puts each part in turn: sink_put_all(err, "Error opening \"", path, "\"\n").
template <typename... Parts>
void sink_put_all(TextSink& sink, const Parts&... parts) {
  (sink_put(sink, std::string_view(parts)), ...);
}

bool sink_flush(TextSink& sink);

// Puts a name read from outside (a path, an argument, a card, driver or section name) for the
// console: the control bytes 0x00-0x1F and 0x7F, and the UTF-8 forms of U+0080-U+009F (C2 80
// to C2 9F), are shown as \xHH, each byte, so that a name can neither break a message's line
// nor send the terminal a command. Every other byte is put as it is.
void sink_put_name(TextSink& sink, std::string_view name);

// A message about a name: `before`, the name as sink_put_name puts it, then `after`.
void sink_put_about_name(TextSink& sink, std::string_view before, std::string_view name,
                         std::string_view after);

// sink_put_name for a name read from a file's text (an INF file, an old map) rather than from
// the command line: through the sink's file_text first.
void sink_put_file_name(TextSink& sink, std::string_view name);

// A sink with a file writes its buffer out once it holds this much: a large map goes out in a
// few large writes.
inline constexpr std::size_t kSinkChunk = 512 * 1024;

// The pieces of a record, each written at `at` and giving the place after it.
inline char* put_text(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// The two hex digits of every byte value, upper case.
inline constexpr struct HexPairs {
  char digits[512];
  constexpr HexPairs() : digits() {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int byte = 0; byte < 256; ++byte) {
      digits[2 * byte] = kHex[byte >> 4];
      digits[2 * byte + 1] = kHex[byte & 15];
    }
  }
} kHexPairs;

inline char* put_hex4(char* at, std::uint16_t value) {
  std::memcpy(at, kHexPairs.digits + 2 * (value >> 8), 2);
  std::memcpy(at + 2, kHexPairs.digits + 2 * (value & 0xFF), 2);
  return at + 4;
}

// Puts a number as "%u": at most ten digits.
inline char* put_unsigned(char* at, std::uint32_t value) {
  return std::to_chars(at, at + 10, value).ptr;
}

// A line feed, or CR LF for a sink with `crlf`: at most two bytes.
inline char* put_line_end(const TextSink& sink, char* at) {
  if (sink.crlf) *at++ = '\r';
  *at++ = '\n';
  return at;
}

// What the sink holds: what was put since it last wrote.
inline std::string_view sink_text(const TextSink& sink) {
  return std::string_view(sink.buffer.data(), sink.used);
}

// Makes room for `more` bytes after the text.
void grow_sink(TextSink& sink, std::size_t more);

// Whether the sink holds text it has not written: put since it last wrote, or repeats.
inline bool sink_holds_text(const TextSink& sink) {
  return sink.used != 0 || sink.repeats != 0;
}

// Copies the repeats of a console sink into its buffer, writing the chunks they fill.
void put_repeats(TextSink& sink);

// Whether the sink writes and shares a terminal with another (the console's two streams):
// before it puts anything, the other is written out (flush_other_sink).
inline bool is_console_sink(const TextSink& sink) {
  return sink.flush_before != nullptr && sink.write != nullptr;
}

// Writes out what the other stream of a console sink holds, so that the two keep their order.
[[gnu::always_inline]] inline void flush_other_sink(TextSink& sink) {
  if (sink_holds_text(*sink.flush_before)) sink_flush(*sink.flush_before);
}

// A record put at once: sink_room gives room for at most `most` bytes after the text, the
// caller fills it with the put_* helpers below (line ends its own, as the sink's `crlf` says)
// and gives back where it stopped with sink_put_end.
[[gnu::always_inline]] inline char* sink_room(TextSink& sink, std::size_t most) {
  if (is_console_sink(sink)) {
    flush_other_sink(sink);
    if (sink.repeats != 0) put_repeats(sink);
  }
  if (sink.buffer.size() - sink.used < most) grow_sink(sink, most);
  return sink.buffer.data() + sink.used;
}

inline void sink_put_end(TextSink& sink, const char* end) {
  sink.used = static_cast<std::size_t>(end - sink.buffer.data());
  if (sink.used >= kSinkChunk && sink.write != nullptr) sink_flush(sink);
}

inline void sink_put_plain(TextSink& sink, std::string_view text) {
  sink_put_end(sink, put_text(sink_room(sink, text.size()), text));
}

inline void sink_end_line(TextSink& sink) {
  sink_put_end(sink, put_line_end(sink, sink_room(sink, 2)));
}

inline void sink_put(TextSink& sink, std::string_view text) {
  if (!sink.crlf) {
    sink_put_plain(sink, text);
    return;
  }
  for (std::size_t feed; (feed = text.find('\n')) != std::string_view::npos;) {
    sink_put_plain(sink, text.substr(0, feed));
    sink_end_line(sink);
    text.remove_prefix(feed + 1);
  }
  sink_put_plain(sink, text);
}

// Writes out what was put when the sink has a `write`. Returns false when this or an earlier
// write failed.
bool sink_flush(TextSink& sink);

// Puts `text`, its line ends already as the sink's, and keeps it for sink_put_repeat.
void sink_put_repeating(TextSink& sink, std::string_view text);

// Puts the text sink_put_repeating last put once more: in a console sink, a count.
inline void sink_put_repeat(TextSink& sink) {
  if (!is_console_sink(sink)) return sink_put_plain(sink, sink.repeating);
  flush_other_sink(sink);
  ++sink.repeats;
}

}  // namespace drvlist
