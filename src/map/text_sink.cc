#include "map/text_sink.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace drvlist {

namespace {

void write_out(TextSink& sink) {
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
}

}  // namespace

bool sink_flush(TextSink& sink) {
  if (sink.fd >= 0) write_out(sink);
  return !sink.failed;
}

void sink_put_unsigned(TextSink& sink, std::uint32_t value) {
  char digits[10];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  sink_put_plain(sink, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void sink_put_hex4(TextSink& sink, std::uint16_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char digits[4] = {kHex[(value >> 12) & 15], kHex[(value >> 8) & 15],
                          kHex[(value >> 4) & 15], kHex[value & 15]};
  sink_put_plain(sink, std::string_view(digits, 4));
}

}  // namespace drvlist
