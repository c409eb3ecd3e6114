// The lines that can write to the map, kept in 12 bytes each from the pass over the text to
// the writing: a section header, or a device line read once (map/device_line.h), whose texts
// are kept as offsets from the line's start. A content line holds at most 511 characters, so
// every offset and length fits 9 bits.
//
// Line numbers are not kept: only a record with an invalid vendor or device ID names its line
// (map/map_writer.h), so those lines' numbers are kept apart, in file order.
#pragma once

#include <cstdint>
#include <string_view>

#include "inf/line_scan.h"
#include "map/device_line.h"
#include "map/map_writer.h"

namespace drvlist {

struct MapLine {
  TextAddress start = 0;  // the content line's first character
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  // Bit 0: a section header. A header: its name's length from bit 3. A device line: its stage
  // in bits 1-2, then its description's length, its driver's offset and its driver's length,
  // then whether its description is one key.
  std::uint32_t fields = 0;
};

// A section header whose name is the `name_length` characters after the "[" at `start`.
MapLine keep_section_header(TextAddress start, std::size_t name_length);

// A device line of stage vendor_only or complete, read from `text`, which stands at `start`.
MapLine keep_device_line(TextAddress start, std::string_view text, const DeviceLine& line);

inline constexpr int kMapLineStageAt = 1;

inline bool is_section_header(MapLine line) {
  return (line.fields & 1) != 0;
}

// A device line's stage.
inline DeviceLineStage stage_of(MapLine line) {
  return static_cast<DeviceLineStage>((line.fields >> kMapLineStageAt) & 3);
}

// The name of a section header, a view into the INF text.
std::string_view section_name(const InfText& text, MapLine line);

// The device line as read; its views are into the INF text.
DeviceLine device_line_of(const InfText& text, MapLine line);

// Whether a kept line is a complete device line whose description is one key.
bool is_complete_one_key(MapLine line);

// The one key of such a line's description, without its "%" signs: a view into the INF text,
// the very view that wanted it, and its address and size.
std::string_view one_key_of(const InfText& text, MapLine line);
TextAddress one_key_address(MapLine line);
std::size_t one_key_size(MapLine line);

// Whether a kept device line's records name its line number: its vendor ID is invalid, or it
// has a device ID that is.
inline bool names_its_line(MapLine line) {
  return !is_section_header(line) &&
         (is_invalid_id(line.vendor) ||
          (stage_of(line) == DeviceLineStage::complete && is_invalid_id(line.device)));
}

}  // namespace drvlist
