#include "inf/text_rules.h"

#include <algorithm>
#include <cstring>

namespace drvlist {

namespace {
constexpr char kCtrlZ = 26;
}

bool is_white(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view skip_white(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i]))
    ++i;
  return text.substr(i);
}

std::string_view trim_white_end(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_white(text[n - 1]))
    --n;
  return text.substr(0, n);
}

int is_blank_or_comment(std::string_view line) {
  std::string_view rest = skip_white(line);
  return rest.empty() || rest.front() == ';' ? 1 : 0;
}

std::size_t apply_dos_input_rules(std::span<char> bytes) {
  auto end = std::find(bytes.begin(), bytes.end(), kCtrlZ);
  end = std::remove(bytes.begin(), end, '\r');
  return static_cast<std::size_t>(end - bytes.begin());
}

bool read_line(LineCursor& cursor, std::string_view& line) {
  std::string_view rest = cursor.text.substr(cursor.position);
  if (rest.empty()) return false;
  std::size_t taken = std::min(rest.size(), kMaxLineLength);
  const char* start = rest.data();
  const void* feed = std::memchr(start, '\n', taken);
  std::size_t length = taken;
  if (feed != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    taken = length + 1;
  }
  const void* nul = std::memchr(start, '\0', length);
  if (nul != nullptr) length = static_cast<std::size_t>(static_cast<const char*>(nul) - start);
  cursor.position += taken;
  ++cursor.line_number;
  line = rest.substr(0, length);
  return true;
}

bool read_content_line(LineCursor& cursor, std::string_view& content) {
  std::string_view line;
  while (read_line(cursor, line)) {
    if (is_blank_or_comment(line) == 0) {
      content = skip_white(line);
      return true;
    }
  }
  return false;
}

}  // namespace drvlist
