#include "map/text_sink.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace drvlist {

namespace {

// Writes `size` bytes through the sink's `write`, unless a write failed before.
void write_out(TextSink& sink, const char* bytes, std::size_t size) {
  if (sink.failed || size == 0) return;
  if (sink.before_write != nullptr) sink.before_write(sink.before_write_context);
  sink.failed = !sink.write(sink.handle, bytes, size);
}

// `count` copies of `text` at `at`, made by doubling the copies before them.
void put_copies(char* at, std::string_view text, std::size_t count) {
  if (count == 0) return;
  std::memcpy(at, text.data(), text.size());
  const std::size_t total = count * text.size();
  for (std::size_t made = text.size(); made < total;) {
    std::size_t more = std::min(made, total - made);
    std::memcpy(at + made, at, more);
    made += more;
  }
}

}  // namespace

bool sink_flush(TextSink& sink) {
  if (sink.write == nullptr) return !sink.failed;
  if (sink.repeats != 0) put_repeats(sink);
  write_out(sink, sink.buffer.data(), sink.used);
  sink.used = 0;
  return !sink.failed;
}

void put_repeats(TextSink& sink) {
  const std::string_view text = sink.repeating;
  std::size_t count = std::exchange(sink.repeats, 0);
  if (sink.failed || text.empty()) return;  // nothing more goes out
  if (sink.buffer.size() < kSinkChunk) grow_sink(sink, kSinkChunk - sink.used);
  // The copies that fit in the chunk in hand, after its text.
  std::size_t fit = sink.used < kSinkChunk ? (kSinkChunk - sink.used) / text.size() : 0;
  std::size_t first = std::min(count, fit);
  put_copies(sink.buffer.data() + sink.used, text, first);
  sink.used += first * text.size();
  count -= first;
  if (count == 0) return;
  write_out(sink, sink.buffer.data(), sink.used);
  sink.used = 0;
  // Then a chunk of whole copies, made once and written as often as it is full; the copies
  // left over are the start of the next chunk. A text longer than a chunk goes out as it is.
  const std::size_t per_chunk = kSinkChunk / text.size();
  if (per_chunk == 0) {
    for (; count != 0; --count)
      write_out(sink, text.data(), text.size());
    return;
  }
  put_copies(sink.buffer.data(), text, std::min(count, per_chunk));
  for (; count >= per_chunk; count -= per_chunk)
    write_out(sink, sink.buffer.data(), per_chunk * text.size());
  sink.used = count * text.size();
}

void sink_put_repeating(TextSink& sink, std::string_view text) {
  sink_put_plain(sink, text);
  sink.repeating.assign(text);
}

void grow_sink(TextSink& sink, std::size_t more) {
  // A sink that writes never needs more than a chunk and the record that fills it, and takes
  // that at once, since growing copies the text; one that keeps everything doubles from a page.
  std::size_t size;
  if (sink.write != nullptr) {
    size = std::max(kSinkChunk + kSinkChunk / 16, sink.used + more);
  } else {
    size = std::max<std::size_t>(sink.buffer.size(), 4096);
    while (size - sink.used < more)
      size *= 2;
  }
  std::unique_ptr<char[]> grown(new char[size]);
  if (sink.used != 0) std::memcpy(grown.get(), sink.buffer.data(), sink.used);
  sink.buffer.bytes = std::move(grown);
  sink.buffer.room = size;
}

void sink_put_unsigned(TextSink& sink, std::uint32_t value) {
  sink_put_end(sink, put_unsigned(sink_room(sink, 10), value));
}

void sink_put_name(TextSink& sink, std::string_view name) {
  auto is_control = [&](std::size_t at) {
    unsigned char byte = static_cast<unsigned char>(name[at]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (byte == 0xC2 && at + 1 < name.size()) {
      unsigned char next = static_cast<unsigned char>(name[at + 1]);
      if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
  };
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < name.size();) {
    int length = is_control(at);
    if (length == 0) {
      ++at;
      continue;
    }
    sink_put_plain(sink, name.substr(plain_from, at - plain_from));
    for (int i = 0; i < length; ++i, ++at) {
      unsigned char byte = static_cast<unsigned char>(name[at]);
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
      sink_put_plain(sink, std::string_view(escaped, 4));
    }
    plain_from = at;
  }
  sink_put_plain(sink, name.substr(plain_from));
}

void sink_put_about_name(TextSink& sink, std::string_view before, std::string_view name,
                         std::string_view after) {
  sink_put(sink, before);
  sink_put_name(sink, name);
  sink_put(sink, after);
}

void sink_put_file_name(TextSink& sink, std::string_view name) {
  if (sink.file_text == nullptr) return sink_put_name(sink, name);
  std::string room;
  sink_put_name(sink, sink.file_text(name, room));
}

void sink_put_hex4(TextSink& sink, std::uint16_t value) {
  sink_put_end(sink, put_hex4(sink_room(sink, 4), value));
}

}  // namespace drvlist
