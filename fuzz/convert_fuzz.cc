// libFuzzer target: converts arbitrary bytes as an INF file, plain and verbose, and checks
// what must hold for every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "front/convert.h"
#include "front/inf_file.h"
#include "map/old_map.h"

namespace {

void require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

void check_console(std::string_view text) {
  require(text.find('\0') == std::string::npos, "console output holds a NUL");
}

// Every map line ends in CR LF, and a CR stands nowhere else.
void check_map(std::string_view map) {
  require(map.find('\0') == std::string::npos, "map holds a NUL");
  require(map.empty() || map.ends_with("\r\n"), "map does not end in CR LF");
  for (std::size_t at = 0; at < map.size(); ++at) {
    if (map[at] == '\n') require(at > 0 && map[at - 1] == '\r', "LF without CR in map");
    if (map[at] == '\r') require(at + 1 < map.size() && map[at + 1] == '\n', "stray CR in map");
  }
}

struct Written {
  std::string map;
  std::string err;
};

// `update`: the same bytes are read as the old map too, as update mode reads a map file.
Written convert_once(const std::uint8_t* data, std::size_t size, bool verbose, bool update) {
  drvlist::InfBytes bytes;
  bytes.data.reset(static_cast<char*>(std::malloc(size + 1)));
  if (size > 0) std::memcpy(bytes.data.get(), data, size);
  bytes.size = size;
  std::string_view text;
  require(drvlist::prepare_inf_text(bytes, text), "no memory for the text");
  drvlist::TextSink map;
  map.crlf = true;
  drvlist::TextSink out;
  drvlist::TextSink err;
  drvlist::OldMap old_map;
  if (update) old_map = drvlist::read_old_map(text);
  drvlist::convert_text(text, "fuzz.inf", verbose, {map, out, err}, update ? &old_map : nullptr);
  drvlist::sink_flush(map);
  check_map(sink_text(map));
  check_console(sink_text(out));
  check_console(sink_text(err));
  require(verbose || sink_text(out).empty(), "progress written without verbose");
  return {std::string(sink_text(map)), std::string(sink_text(err))};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Written plain = convert_once(data, size, false, false);
  const Written verbose = convert_once(data, size, true, false);
  // Verbose mode writes every card the plain way, and adds only its progress lines.
  require(plain.map == verbose.map, "verbose mode wrote another map");
  require(plain.err == verbose.err, "verbose mode wrote other messages");
  convert_once(data, size, true, true);
  return 0;
}
