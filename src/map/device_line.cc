#include "map/device_line.h"

#include <cstddef>
#include <cstring>

#include "inf/text_rules.h"

namespace drvlist {

namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Whether the text holds "PCI\VEN"; string_view::find would step through it byte by byte.
bool holds_pci_ven(std::string_view text) {
  constexpr std::string_view kMark = "PCI\\VEN";
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (end - at >= static_cast<std::ptrdiff_t>(kMark.size())) {
    at = static_cast<const char*>(std::memchr(at, 'P', static_cast<std::size_t>(end - at)));
    if (at == nullptr || end - at < static_cast<std::ptrdiff_t>(kMark.size())) return false;
    if (std::memcmp(at, kMark.data(), kMark.size()) == 0) return true;
    ++at;
  }
  return false;
}

}  // namespace

std::uint16_t parse_hex_id(std::string_view text, std::size_t& cursor) {
  std::uint16_t value = 0;
  for (; cursor < text.size(); ++cursor) {
    int digit = hex_digit_value(text[cursor]);
    if (digit < 0) break;
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

std::string_view device_line_key(std::string_view text) {
  if (text.empty() || text.front() != '%' || !holds_pci_ven(text)) return {};
  std::size_t key_end = text.find('%', 1);
  if (key_end == std::string_view::npos) return {};
  return text.substr(1, key_end - 1);
}

DeviceLine parse_device_line(std::string_view text) {
  DeviceLine line;
  if (text.empty() || text.front() != '%' || !holds_pci_ven(text)) {
    return line;
  }
  std::size_t key_end = text.find('%', 1);
  if (key_end == std::string_view::npos) return line;
  std::size_t equals = key_end + 1;
  while (equals < text.size() && is_white(text[equals]))
    ++equals;
  if (equals >= text.size() || text[equals] != '=') return line;
  std::size_t comma = text.find(',', equals + 1);
  if (comma == std::string_view::npos) return line;
  std::size_t vendor_mark = text.find('_', comma);
  if (vendor_mark == std::string_view::npos) return line;

  line.key = text.substr(1, key_end - 1);
  line.driver = skip_white(trim_white_end(text.substr(equals + 1, comma - equals - 1)));
  std::size_t cursor = vendor_mark + 1;
  line.vendor = parse_hex_id(text, cursor);
  line.stage = DeviceLineStage::vendor_only;
  std::size_t device_mark = text.find('_', cursor);
  if (device_mark == std::string_view::npos) return line;
  cursor = device_mark + 1;
  line.device = parse_hex_id(text, cursor);
  line.stage = DeviceLineStage::complete;
  return line;
}

}  // namespace drvlist
