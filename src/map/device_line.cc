#include "map/device_line.h"

#include <cstddef>
#include <cstring>

#include "inf/text_rules.h"
#include "map/common_device_line.h"

namespace drvlist {

namespace {

// Where the text holds "PCI\VEN" in any case first, or null. The backslash is the rarest of
// its characters, so it is what memchr looks for.
const char* find_pci_ven(std::string_view text) {
  if (text.size() < 7) return nullptr;
  const char* const end = text.data() + text.size();
  const char* at = text.data() + 3;  // "PCI" stands before the backslash
  while (end - at >= 4) {
    at = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(end - at - 3)));
    if (at == nullptr) return nullptr;
    if (is_pci_ven(at - 3)) return at - 3;
    ++at;
  }
  return nullptr;
}

// Whether the `n` bytes at a and b are the same. Decided lines are rarely shorter than sixteen
// bytes: those are compared sixteen at a time where the CPU compares them at once, the last
// sixteen overlapping the ones before, without a library call.
bool same_bytes(const char* a, const char* b, std::size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    auto same16 = [&](std::size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) == 0xFFFF;
    };
    for (std::size_t at = 0; at + 16 < n; at += 16) {
      if (!same16(at)) return false;
    }
    return same16(n - 16);
  }
#endif
  return std::memcmp(a, b, n) == 0;
}

bool opens_piece(char c) {
  return c == '%' || c == '"';
}

// The description at the front of the text (rule 2): the "=" that ends it, the end of its
// last piece and the end of its first; `equals` npos when the text does not begin with one.
struct DescriptionEnd {
  std::size_t equals = std::string_view::npos;
  std::size_t pieces_end = 0;
  std::size_t first_end = 0;
};

DescriptionEnd description_end(std::string_view text) {
  DescriptionEnd end;
  std::size_t at = 0;
  while (at < text.size() && opens_piece(text[at])) {
    std::size_t close = find_byte(text, text[at], at + 1);
    if (close == std::string_view::npos) return end;
    end.pieces_end = close + 1;
    if (at == 0) end.first_end = end.pieces_end;
    at = close + 1;
    while (at < text.size() && is_white(text[at]))
      ++at;
    if (at < text.size() && text[at] == '=') {
      end.equals = at;
      return end;
    }
  }
  return end;
}

// The digits one at a time, for parse_hex_id's forms other than four digits.
std::uint16_t read_hex_digits(std::string_view text, std::size_t& cursor) {
  std::uint16_t value = 0;
  for (; cursor < text.size(); ++cursor) {
    int digit = hex_digit_value(text[cursor]);
    if (digit < 0) break;
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

// parse_hex_id, with the common form first: four digits, then something else or the end.
[[gnu::always_inline]] inline std::uint16_t read_hex_id(std::string_view text,
                                                        std::size_t& cursor) {
  if (cursor <= text.size() && text.size() - cursor >= 4) {
    const char* at = text.data() + cursor;
    const std::uint32_t value = four_hex_digits(at);
    if (static_cast<std::int32_t>(value) >= 0 &&
        (text.size() - cursor == 4 || hex_digit_value(at[4]) < 0)) {
      cursor += 4;
      return static_cast<std::uint16_t>(value);
    }
  }
  return read_hex_digits(text, cursor);
}

// The first "_" at or after `from`: in most hardware IDs four bytes on ("&DEV_"), which is
// checked before anything is searched.
std::size_t next_mark(std::string_view text, std::size_t from) {
  if (from + 5 <= text.size() && has_mark_four_on(text.data() + from)) return from + 4;
  return find_byte(text, '_', from);
}

// Rule 3, after the description. `comma` is the first "," after the "=", `vendor_mark` the
// first "_" from there (npos when there is none).
DeviceLine parse_after_description(std::string_view text, std::size_t equals,
                                   std::size_t pieces_end, std::size_t comma,
                                   std::size_t vendor_mark, bool plainly, bool common) {
  DeviceLine line;
  line.description = text.substr(0, pieces_end);
  if (vendor_mark == std::string_view::npos) return line;

  line.driver = skip_white(trim_white_end(text.substr(equals + 1, comma - equals - 1)));
  std::size_t cursor = vendor_mark + 1;
  line.vendor = read_hex_id(text, cursor);
  line.stage = DeviceLineStage::vendor_only;
  std::size_t device_mark = plainly ? find_byte(text, '_', cursor) : next_mark(text, cursor);
  if (device_mark == std::string_view::npos) return line;
  cursor = device_mark + 1;
  line.device = read_hex_id(text, cursor);
  line.stage = DeviceLineStage::complete;
  if (!plainly && common) line.decided = static_cast<std::uint16_t>(cursor);
  // Compatible IDs stand in later fields: without a "," after the device ID there are none.
  if (holds_byte(text, ',', cursor)) line.after_device = text.substr(cursor);
  return line;
}

// Where the field at the front of `rest` ends: at its "," or ";" (outside quotes) or at the
// end of the text.
std::size_t field_end(std::string_view rest) {
  bool quoted = false;
  for (std::size_t at = 0; at < rest.size(); ++at) {
    const char c = rest[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';')) {
      return at;
    }
  }
  return rest.size();
}

// Where "PCI\VEN_" in any case begins in the field, or npos.
std::size_t find_pci_ven_mark(std::string_view field) {
  for (std::size_t from = 0;;) {
    const char* at = find_pci_ven(field.substr(from));
    if (at == nullptr) return std::string_view::npos;
    const auto mark = static_cast<std::size_t>(at - field.data());
    if (mark + 7 < field.size() && field[mark + 7] == '_') return mark;
    from = mark + 1;
  }
}

}  // namespace

std::uint16_t parse_hex_id(std::string_view text, std::size_t& cursor) {
  return read_hex_id(text, cursor);
}

bool next_compatible_id(std::string_view& rest, std::uint16_t& vendor, std::uint16_t& device) {
  for (;;) {
    // The rest of the field that is read (the first ID's, or the last compatible one's).
    std::size_t end = field_end(rest);
    if (end == rest.size() || rest[end] == ';') {
      rest = {};
      return false;
    }
    rest.remove_prefix(end + 1);
    std::string_view field = rest.substr(0, field_end(rest));
    if (field.size() < 8) continue;
    std::size_t mark = find_pci_ven_mark(field);
    if (mark == std::string_view::npos) continue;
    // The digits one at a time: compatible IDs are rare, and the common form's reading stays
    // where the first ID is read.
    std::size_t cursor = mark + 8;
    std::uint16_t field_vendor = read_hex_digits(field, cursor);
    std::size_t device_mark = find_byte(field, '_', cursor);
    if (device_mark == std::string_view::npos) continue;
    cursor = device_mark + 1;
    vendor = field_vendor;
    device = read_hex_digits(field, cursor);
    return true;
  }
}

bool next_description_piece(std::string_view& rest, DescriptionPiece& piece) {
  if (rest.empty()) return false;
  if (opens_piece(rest.front())) {
    std::size_t close = find_byte(rest, rest.front(), 1);
    piece.kind = rest.front() == '%' ? PieceKind::key : PieceKind::literal;
    piece.text = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    return true;
  }
  std::size_t blank = 0;
  while (blank < rest.size() && !opens_piece(rest[blank]))
    ++blank;
  piece.kind = PieceKind::blank;
  piece.text = rest.substr(0, blank);
  rest.remove_prefix(blank);
  return true;
}

namespace {

// The mark of the vendor ID in the common form, where the first field after the driver is the
// hardware ID: the comma, blanks, then "PCI\VEN_" in any case. Then the line holds "PCI\VEN"
// (rule 1) and the first "_" after the comma is the one of "VEN_" (rule 3), with nothing
// searched. npos for any other form.
std::size_t common_vendor_mark(std::string_view text, std::size_t comma) {
  if (comma == std::string_view::npos) return std::string_view::npos;
  std::size_t at = comma + 1;
  while (at < text.size() && is_white(text[at]))
    ++at;
  if (text.size() - at < 8 || !is_pci_ven(text.data() + at) || text[at + 7] != '_') {
    return std::string_view::npos;
  }
  return at + 7;
}

DeviceLine finish_line(std::string_view text, const DescriptionEnd& end, std::size_t comma,
                       std::size_t vendor_mark, bool plainly, bool common) {
  DeviceLine line = parse_after_description(text, end.equals, end.pieces_end, comma, vendor_mark,
                                            plainly, common);
  line.one_key = text.front() == '%' && end.first_end == end.pieces_end;
  return line;
}

}  // namespace

DeviceLine read_other_device_line(std::string_view text) {
  // The description is read first: it is cheaper than the search for "PCI\VEN", and most
  // lines fail it. The common form then needs no search for "PCI\VEN" or its "_".
  const DescriptionEnd end = description_end(text);
  if (end.equals == std::string_view::npos) return {};
  const std::size_t comma = find_byte(text, ',', end.equals + 1);
  std::size_t vendor_mark = common_vendor_mark(text, comma);
  const bool common = vendor_mark != std::string_view::npos;
  if (!common) {
    if (find_pci_ven(text) == nullptr) return {};
    vendor_mark =
        comma == std::string_view::npos ? std::string_view::npos : find_byte(text, '_', comma);
  }
  return finish_line(text, end, comma, vendor_mark, false, common);
}

DeviceLine read_device_line(std::string_view text) {
  DeviceLine line;
  if (!read_common_line(text, line)) line = read_other_device_line(text);
  return line;
}

bool repeats_last_line(std::string_view text, const LastDeviceLine& last) {
  const std::size_t decided = last.decided;
  return last.text != nullptr && text.size() >= decided &&
         (text.size() == decided || hex_digit_value(text[decided]) < 0) &&
         same_bytes(text.data(), last.text, decided);
}

DeviceLine read_as_last_line(std::string_view text, const LastDeviceLine& last) {
  // The same views, at the same places in this line.
  DeviceLine line;
  line.stage = DeviceLineStage::complete;
  line.description = text.substr(0, last.description_size);
  line.driver = text.substr(last.driver_at, last.driver_size);
  line.one_key = last.one_key;
  line.vendor = last.vendor;
  line.device = last.device;
  line.decided = last.decided;
  if (holds_byte(text, ',', last.decided)) line.after_device = text.substr(last.decided);
  return line;
}

DeviceLine read_device_line_plainly(std::string_view text) {
  const DescriptionEnd end = description_end(text);
  if (end.equals == std::string_view::npos || find_pci_ven(text) == nullptr) return {};
  const std::size_t comma = find_byte(text, ',', end.equals + 1);
  const std::size_t vendor_mark =
      comma == std::string_view::npos ? std::string_view::npos : find_byte(text, '_', comma);
  return finish_line(text, end, comma, vendor_mark, true, false);
}

}  // namespace drvlist
