/*
 * Packs the reading of a line into one 32-bit word of bit fields and later rebuilds views from it,
 * adding the stored offsets to the line's start. The keep functions and the readers share the
 * layout set by the constants below, so both sides must change together. The readers need the same
 * text the addresses were taken from.
 */
#include "map/map_line.h"

namespace drvlist {

namespace {

constexpr std::uint32_t kHeader = 1;
constexpr int kLengthBits = 9;
constexpr std::uint32_t kLengthMask = (1u << kLengthBits) - 1;
constexpr int kFirstAt = 3;  // a header's name length, or a device line's description length
constexpr int kDriverAt = kFirstAt + kLengthBits;
constexpr int kDriverLengthAt = kDriverAt + kLengthBits;
static_assert(kMaxLineLength <= kLengthMask);
constexpr int kOneKeyAt = kDriverLengthAt + kLengthBits;  // a description of one key
static_assert(kOneKeyAt < 32);

// Does not mask the value: one over 511 would spill into the next field, which the assertion on
// kMaxLineLength guards against.
constexpr std::uint32_t field(std::size_t value, int at) {
  return static_cast<std::uint32_t>(value) << at;
}

std::size_t field_of(MapLine line, int at) {
  return (line.fields >> at) & kLengthMask;
}

}  // namespace

MapLine keep_section_header(TextAddress start, std::size_t name_length) {
  return {start, 0, 0, kHeader | field(name_length, kFirstAt)};
}

MapLine keep_device_line(TextAddress start, std::string_view text, const DeviceLine& line) {
  // The driver must view `text`: in `%A%=B,` it stands at offset 4, after a description of length
  // 3.
  const std::size_t driver_at = static_cast<std::size_t>(line.driver.data() - text.data());
  return {start, line.vendor, line.device,
          field(static_cast<std::size_t>(line.stage), kMapLineStageAt) |
              field(line.description.size(), kFirstAt) | field(driver_at, kDriverAt) |
              field(line.driver.size(), kDriverLengthAt) | field(line.one_key ? 1 : 0, kOneKeyAt)};
}

std::string_view section_name(const InfText& text, MapLine line) {
  return text_at(text, line.start + 1, field_of(line, kFirstAt));
}

bool is_complete_one_key(MapLine line) {
  // One comparison checks the header bit, both stage bits and the one-key bit.
  constexpr std::uint32_t kMask = kHeader | field(3, kMapLineStageAt) | field(1, kOneKeyAt);
  constexpr std::uint32_t kWanted =
      field(static_cast<std::size_t>(DeviceLineStage::complete), kMapLineStageAt) |
      field(1, kOneKeyAt);
  return (line.fields & kMask) == kWanted;
}

TextAddress one_key_address(MapLine line) {
  return line.start + 1;
}

std::size_t one_key_size(MapLine line) {
  // "%A%" gives 1 and "%%" gives 0; a length under 2 would wrap around.
  return field_of(line, kFirstAt) - 2;
}

std::string_view one_key_of(const InfText& text, MapLine line) {
  return text_at(text, one_key_address(line), one_key_size(line));
}

DeviceLine device_line_of(const InfText& text, MapLine line) {
  // `decided` and `after_device` are not kept, so next_compatible_id finds nothing in this result.
  DeviceLine device;
  device.stage = stage_of(line);
  device.description = text_at(text, line.start, field_of(line, kFirstAt));
  device.driver = text_at(text, static_cast<TextAddress>(line.start + field_of(line, kDriverAt)),
                          field_of(line, kDriverLengthAt));
  device.vendor = line.vendor;
  device.device = line.device;
  device.one_key = ((line.fields >> kOneKeyAt) & 1) != 0;
  return device;
}

}  // namespace drvlist
