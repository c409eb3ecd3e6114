#include "map/text_sink.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace drvlist {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

void append_crlf(std::string& buffer, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t feed = text.find('\n'); feed != std::string_view::npos;
       feed = text.find('\n', start)) {
    buffer.append(text.substr(start, feed - start));
    buffer.append("\r\n");
    start = feed + 1;
  }
  buffer.append(text.substr(start));
}

}  // namespace

bool sink_flush(TextSink& sink) {
  if (sink.fd < 0) return true;
  std::size_t done = 0;
  while (!sink.failed && done < sink.buffer.size()) {
    ssize_t n = ::write(sink.fd, sink.buffer.data() + done, sink.buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink.failed = true;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  sink.buffer.clear();
  return !sink.failed;
}

void sink_put(TextSink& sink, std::string_view text) {
  if (sink.fd >= 0 && sink.flush_before != nullptr && !sink.flush_before->buffer.empty()) {
    sink_flush(*sink.flush_before);
  }
  if (sink.crlf) {
    append_crlf(sink.buffer, text);
  } else {
    sink.buffer.append(text);
  }
  if (sink.fd >= 0 && sink.buffer.size() >= kChunk) sink_flush(sink);
}

void sink_put_unsigned(TextSink& sink, std::uint32_t value) {
  char digits[10];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  sink_put(sink, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void sink_put_hex4(TextSink& sink, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char digits[4] = {kHex[(value >> 12) & 15], kHex[(value >> 8) & 15],
                          kHex[(value >> 4) & 15], kHex[value & 15]};
  sink_put(sink, std::string_view(digits, 4));
}

}  // namespace drvlist
