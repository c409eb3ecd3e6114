// An output stream: the map file, standard output or standard error.
//
// Text collects in `buffer`. A sink with a `write` writes its buffer out through it whenever it
// grows past a chunk, and on sink_flush; a sink without one keeps everything, which is how the
// tests and the fuzzer read what a conversion wrote. A sink with `crlf` writes every
// line feed as CR LF, as a DOS text stream does, as it is put.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drvlist {

// Writes all `size` bytes to the file or stream `handle` (a descriptor, or a system handle):
// false when they could not all be written.
using SinkWrite = bool (*)(std::intptr_t handle, const char* bytes, std::size_t size);

struct TextSink {
  std::string buffer;
  SinkWrite write = nullptr;
  std::intptr_t handle = -1;
  bool crlf = false;
  bool failed = false;  // a write failed; nothing more is written
  // Written out before this sink writes, so that two sinks on one terminal keep their order.
  TextSink* flush_before = nullptr;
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

// A sink with a file writes its buffer out once it holds this much: a large map goes out in a
// few large writes.
inline constexpr std::size_t kSinkChunk = 1024 * 1024;

inline void sink_put_plain(TextSink& sink, std::string_view text) {
  if (sink.flush_before != nullptr && !sink.flush_before->buffer.empty() && sink.write != nullptr) {
    sink_flush(*sink.flush_before);
  }
  sink.buffer.append(text);
  if (sink.buffer.size() >= kSinkChunk && sink.write != nullptr) sink_flush(sink);
}

inline void sink_end_line(TextSink& sink) {
  sink_put_plain(sink, sink.crlf ? std::string_view("\r\n") : std::string_view("\n"));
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

}  // namespace drvlist
