#include "inf/encoding.h"

#include <cstdint>

namespace drvlist {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

char* put_utf8(char32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

InfEncoding detect_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return InfEncoding::utf16_le;
  if (bytes.starts_with("\xFE\xFF")) return InfEncoding::utf16_be;
  if (bytes.starts_with("\xEF\xBB\xBF")) return InfEncoding::utf8_bom;
  return InfEncoding::bytes;
}

std::size_t mark_length(InfEncoding encoding) {
  switch (encoding) {
    case InfEncoding::utf8_bom:
      return 3;
    case InfEncoding::utf16_le:
    case InfEncoding::utf16_be:
      return 2;
    case InfEncoding::bytes:
      break;
  }
  return 0;
}

std::size_t utf8_room_for_utf16(std::size_t units_bytes) {
  // A unit of two bytes gives at most three; a surrogate pair of four gives four; an odd
  // last byte gives the three of U+FFFD.
  return units_bytes / 2 * 3 + 3;
}

std::size_t decode_utf16(std::string_view units, bool big_endian, char* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(units.data());
  const std::size_t count = units.size() / 2;
  auto unit_at = [&](std::size_t i) -> char32_t {
    unsigned first = bytes[2 * i];
    unsigned second = bytes[2 * i + 1];
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  char* const start = out;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t unit = unit_at(i);
    char32_t code = unit;
    if (is_high_surrogate(unit) && i + 1 < count && is_low_surrogate(unit_at(i + 1))) {
      code = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      code = kReplacement;
    }
    out = put_utf8(code, out);
  }
  if (units.size() % 2 != 0) out = put_utf8(kReplacement, out);
  return static_cast<std::size_t>(out - start);
}

}  // namespace drvlist
