// Device lines: `Description = Driver, PCI\VEN_vvvv&DEV_dddd...` in a models section.
//
//  1. A content line can be a device line when it begins with "%" or '"' and holds "PCI\VEN"
//     in any mix of upper and lower case.
//  2. Its description runs from its first character to the "=" of the assignment: one or more
//     pieces, each a string key between two "%" or a literal between two '"' (either possibly
//     empty; an "=" inside belongs to the piece), with whitespace allowed between two pieces
//     and before the "=". Anything else before the "=", or a piece left open, and the line is
//     no device line.
//  3. The driver name is everything after the "=" up to the first ",", without surrounding
//     whitespace; the vendor ID is the hex digits after the first "_" from that ","; the
//     device ID the hex digits after the next "_". A line that lacks a piece gives only the
//     pieces before it.
//  4. After the device ID, every later comma-separated field that holds "PCI\VEN_" in any case
//     (a compatible ID) gives one more card, as if the line were repeated with that field's ID
//     first: its vendor ID is the hex digits after the "_" of "VEN_", its device ID the hex
//     digits after the next "_" in the field; a field without that second "_" gives nothing.
//     The fields end at a ";" that begins a comment (one outside quotes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drvlist {

// Reads hex digits (either case) from text[cursor] on, leaves cursor on the first other
// character and returns the last four digits' value; no digits give 0.
std::uint16_t parse_hex_id(std::string_view text, std::size_t& cursor);

enum class DeviceLineStage : std::uint8_t {
  not_device,   // not a device line, or it ends before its vendor ID
  vendor_only,  // has a vendor ID but no "_" before a device ID
  complete,
};

struct DeviceLine {
  DeviceLineStage stage = DeviceLineStage::not_device;
  std::string_view description;  // views the line's text: first piece to last, as written
  std::string_view driver;       // views the line's text; from stage vendor_only on
  bool one_key = false;          // the description is one string key, as most are
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  // A complete line of the common form (the hardware ID first after the driver): the bytes
  // that decided its reading, through the device ID's digits. Nothing after them changes it
  // but the compatible IDs. 0 for every other line.
  std::uint16_t decided = 0;
  // Stage complete: the line after the device ID, where compatible IDs may stand (rule 4);
  // empty when none can.
  std::string_view after_device;
};

// Reads a content line by rules 1 to 3. A line that passes rules 1 and 2 has a description
// (every line that can ask for a card name has one), whatever its stage; every other line has
// a null description and stage not_device.
DeviceLine read_device_line(std::string_view text);

// read_device_line for a line that read_common_line (map/common_device_line.h), its shortcut
// for the most common line of all, did not read.
DeviceLine read_other_device_line(std::string_view text);

// Files list a device under several hardware IDs on lines that differ only after the device
// ID (&SUBSYS_, &REV_): a line that begins with the decided bytes of the last decided line,
// and has no hex digit after them, reads the same up to there.
struct LastDeviceLine {
  const char* text = nullptr;  // null until a line was decided
  std::uint16_t decided = 0;
  std::uint16_t description_size = 0;
  std::uint16_t driver_at = 0;
  std::uint16_t driver_size = 0;
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  bool one_key = false;
};

// Whether the line begins as the last decided one does.
bool repeats_last_line(std::string_view text, const LastDeviceLine& last);

// The reading of a line that repeats_last_line.
DeviceLine read_as_last_line(std::string_view text, const LastDeviceLine& last);

// Keeps a line's reading when it was decided.
inline void remember_device_line(LastDeviceLine& last, std::string_view text,
                                 const DeviceLine& line) {
  if (line.decided == 0) return;
  last = {text.data(),
          line.decided,
          static_cast<std::uint16_t>(line.description.size()),
          static_cast<std::uint16_t>(line.driver.data() - text.data()),
          static_cast<std::uint16_t>(line.driver.size()),
          line.vendor,
          line.device,
          line.one_key};
}

// The one key of a description that is one key (one_key), without its "%" signs.
inline std::string_view only_key(const DeviceLine& line) {
  return std::string_view(line.description.data() + 1, line.description.size() - 2);
}

// read_device_line without its shortcut for the common form: every search as the rules say,
// for the tests to hold the shortcut to.
DeviceLine read_device_line_plainly(std::string_view text);

// Rule 4: takes the next compatible ID off the front of `rest`, which starts as a line's
// after_device. False when no more is left.
bool next_compatible_id(std::string_view& rest, std::uint16_t& vendor, std::uint16_t& device);

enum class PieceKind : std::uint8_t {
  key,      // a string key, without its "%" signs
  literal,  // a quoted text, without its quotes
  blank,    // the whitespace between two pieces, as written
};

struct DescriptionPiece {
  PieceKind kind = PieceKind::key;
  std::string_view text;  // views the description
};

// Takes the next piece off the front of `rest`, a description or what is left of one. Returns
// false when nothing is left.
bool next_description_piece(std::string_view& rest, DescriptionPiece& piece);

}  // namespace drvlist
