#include "map/text_sink.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace drvlist {

bool sink_flush(TextSink& sink) {
  if (sink.write == nullptr) return !sink.failed;
  if (!sink.failed && sink.used != 0) {
    if (sink.before_write != nullptr) sink.before_write(sink.before_write_context);
    sink.failed = !sink.write(sink.handle, sink.buffer.data(), sink.used);
  }
  sink.used = 0;
  return !sink.failed;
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
