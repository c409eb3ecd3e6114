// The most common device line read in one pass, in line where the scan reads its lines.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "inf/text_rules.h"
#include "map/device_line.h"

namespace drvlist {

// The value of each byte as a hex digit, or -1: one load per digit.
inline constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> digits{};
  for (int c = 0; c < 256; ++c) {
    digits[c] = c >= '0' && c <= '9'   ? static_cast<std::int8_t>(c - '0')
                : c >= 'A' && c <= 'F' ? static_cast<std::int8_t>(c - 'A' + 10)
                : c >= 'a' && c <= 'f' ? static_cast<std::int8_t>(c - 'a' + 10)
                                       : std::int8_t{-1};
  }
  return digits;
}();

[[gnu::always_inline]] inline int hex_digit_value(char c) {
  return kHexDigits[static_cast<unsigned char>(c)];
}

// Whether the seven bytes at `at` are "PCI\VEN" in any case. Setting bit 5 maps only a
// letter's upper-case form onto its lower-case one, and the backslash is compared as it is.
// Two loads of four bytes that overlap on the backslash: seven bytes gathered into one word
// would go through the stack and be read back wider than written, which stalls the load.
[[gnu::always_inline]] inline bool is_pci_ven(const char* at) {
  static constexpr char kLower[7] = {'p', 'c', 'i', '\\', 'v', 'e', 'n'};
  static constexpr char kCase[7] = {0x20, 0x20, 0x20, 0, 0x20, 0x20, 0x20};
  std::uint32_t front, back, lower_front, lower_back, case_front, case_back;
  std::memcpy(&front, at, 4);
  std::memcpy(&back, at + 3, 4);
  std::memcpy(&lower_front, kLower, 4);
  std::memcpy(&lower_back, kLower + 3, 4);
  std::memcpy(&case_front, kCase, 4);
  std::memcpy(&case_back, kCase + 3, 4);
  return (((front | case_front) ^ lower_front) | ((back | case_back) ^ lower_back)) == 0;
}

// The value of the four hex digits at `at`, gathered into one word as they are loaded: a
// non-digit (-1) sets the top bit. Four digits held apart would be spilled to the stack a byte
// wide and read back wider, which stalls the load.
[[gnu::always_inline]] inline std::uint32_t four_hex_digits(const char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value = (value << 4) | static_cast<std::uint32_t>(hex_digit_value(at[i]));
  return value;
}

// Whether an ID's "_" stands four bytes on from `at`, as in "&DEV_", with none before it.
[[gnu::always_inline]] inline bool has_mark_four_on(const char* at) {
  return at[4] == '_' && at[0] != '_' && at[1] != '_' && at[2] != '_' && at[3] != '_';
}

#if defined(__SSE2__)
// The first bytes of a line, up to 64, held in four loads that stay within it: the first 32
// bytes, then the 32 that begin at `second` (32, or fewer where the line is shorter than 64,
// so that they end with it).
struct LineFront {
  __m128i blocks[4];
  std::size_t second = 0;
  std::size_t size = 0;  // the bytes held: min(64, the line's size)
};

[[gnu::always_inline]] inline LineFront load_line_front(const char* bytes, std::size_t size) {
  LineFront front;
  front.second = size < 64 ? size - 32 : 32;
  front.size = front.second + 32;
  for (std::size_t i = 0; i < 2; ++i) {
    front.blocks[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
    front.blocks[2 + i] =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + front.second + 16 * i));
  }
  return front;
}

// The bits of the bytes held that equal c, bit i for byte i: those of the first 32, and of the
// others, which most lines need not look at.
[[gnu::always_inline]] inline std::uint64_t front_bytes_equal(const LineFront& front, char c,
                                                              std::size_t block) {
  const __m128i wanted = _mm_set1_epi8(c);
  auto bits = [&](std::size_t i) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(front.blocks[i], wanted))));
  };
  return bits(block) | bits(block + 1) << 16;
}

[[gnu::always_inline]] inline std::uint64_t bytes_equal(const LineFront& front, char c,
                                                        std::uint64_t wanted_bits) {
  const std::uint64_t first = front_bytes_equal(front, c, 0) & wanted_bits;
  if (first != 0) return first;
  return (front_bytes_equal(front, c, 2) << front.second) & wanted_bits;
}
#endif

// The most common line of all in one pass, where its pieces up to the first "," stand in its
// first 64 bytes: "%Key%", blanks, "=", the driver, ",", blanks, "PCI\VEN_" in any case, four
// hex digits, four bytes without "_" and "_", four hex digits, then the end or a byte that is
// no hex digit. The "%" signs and the first "," are found at once among those bytes. The
// reading is the one the rules give; false, with `line` untouched, for every other line, which
// the general reading then reads.
[[gnu::always_inline]] inline bool read_common_line(std::string_view text, DeviceLine& line) {
#if defined(__SSE2__)
  if (text.size() < 32 || text.front() != '%') return false;
  const char* const bytes = text.data();
  const LineFront front = load_line_front(bytes, text.size());
  const std::uint64_t percents = bytes_equal(front, '%', ~std::uint64_t{1});
  if (percents == 0) return false;
  const auto key_end = static_cast<std::size_t>(std::countr_zero(percents)) + 1;
  std::size_t at = key_end;
  while (at < front.size && is_white(bytes[at]))
    ++at;
  if (at + 1 >= front.size || bytes[at] != '=') return false;
  const std::size_t equals = at;
  const std::uint64_t commas = bytes_equal(front, ',', ~std::uint64_t{0} << (equals + 1));
  if (commas == 0) return false;
  const auto comma = static_cast<std::size_t>(std::countr_zero(commas));
  at = comma + 1;
  while (at < text.size() && is_white(bytes[at]))
    ++at;
  // "PCI\VEN_", four digits and "&DEV_" (or any four bytes without "_", then "_"), and four
  // more digits.
  constexpr std::size_t kIdSize = 8 + 4 + 5 + 4;
  if (text.size() - at < kIdSize || !is_pci_ven(bytes + at) || bytes[at + 7] != '_') return false;
  const char* const id = bytes + at + 8;
  if (!has_mark_four_on(id + 4)) return false;
  const std::uint32_t vendor = four_hex_digits(id);
  const std::uint32_t device = four_hex_digits(id + 9);
  const std::size_t decided = at + kIdSize;
  if (static_cast<std::int32_t>(vendor | device) < 0 || hex_digit_value(id[4]) >= 0 ||
      (decided < text.size() && hex_digit_value(bytes[decided]) >= 0)) {
    return false;
  }
  line.stage = DeviceLineStage::complete;
  line.description = std::string_view(bytes, key_end);
  line.driver =
      skip_white(trim_white_end(std::string_view(bytes + equals + 1, comma - equals - 1)));
  line.one_key = true;
  line.vendor = static_cast<std::uint16_t>(vendor);
  line.device = static_cast<std::uint16_t>(device);
  line.decided = static_cast<std::uint16_t>(decided);
  if (holds_byte(text, ',', decided)) line.after_device = text.substr(decided);
  return true;
#else
  (void)text;
  (void)line;
  return false;
#endif
}

// read_device_line for a run of lines, given whether the line repeats_last_line (which the
// scan asks first, to pass over a repeat that has nothing to do): a line that repeats the
// last decided one is read as that one was, and a decided line is kept as the last.
[[gnu::always_inline]] inline DeviceLine read_device_line(std::string_view text,
                                                          LastDeviceLine& last, bool repeats) {
  DeviceLine line;
  if (repeats) {
    line = read_as_last_line(text, last);
  } else {
    if (!read_common_line(text, line)) line = read_other_device_line(text);
    remember_device_line(last, text, line);
  }
  return line;
}

}  // namespace drvlist
