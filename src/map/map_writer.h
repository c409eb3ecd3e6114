// The map file's two kinds of record, written with DOS line ends by the map sink.
//
// A vendor block:                       A device line:
//   (empty line)                          dev=DDDD<TAB>"card name"   first device of a block
//   ;Win95 driver: D. Please replace...       DDDD<TAB>"card name"   later devices
//   ret="D"                               (no TAB and quotes when no name was found)
//   ven=VVVV "manufacturer"
// Vendor 0000 or FFFF adds ';File "<inf>", line "<n>": Invalid VendorID' to the block, and
// device 0000 or FFFF adds ';File "<inf>", line"<n>": Invalid DeviceID' after its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inf/text_rules.h"
#include "map/text_sink.h"

namespace drvlist {

// Where a record came from, for the diagnostic lines.
struct LinePlace {
  std::string_view inf_path;
  LineNumber line = 0;
};

// Vendor and device IDs 0000 and FFFF are invalid.
inline bool is_invalid_id(std::uint16_t id) {
  return id == 0x0000 || id == 0xFFFF;
}

// The vendor blocks written last, kept to be written again: a file whose device lines take
// turns between a few vendors writes the same few blocks over and over, and a block put again
// as it was put costs one copy rather than the pieces of its records. Kept for one conversion,
// whose texts stay where they are and as they are: a manufacturer given by the same view as a
// block's is that block's.
struct WrittenBlocks {
  struct Block {
    std::string windows_driver;
    std::string driver;
    std::uint16_t vendor = 0;
    std::string manufacturer;
    std::string text;           // the block's records, line ends as the map sink puts them
    bool drivers_same = false;  // windows_driver == driver, as outside update mode
    const char* manufacturer_at = nullptr;  // where the manufacturer given stood
  };
  Block blocks[2];
  std::size_t next = 0;  // the one a new block takes the place of
};

// `windows_driver` is named by the comment, `driver` by ret= (in update mode a DOS driver the
// user wrote; else the same). A block of a valid vendor is kept in `written`.
void write_vendor_block(TextSink& map, WrittenBlocks& written, std::string_view windows_driver,
                        std::string_view driver, std::uint16_t vendor,
                        std::string_view manufacturer, LinePlace place);

// A card's record: "dev=" or its blanks, four hex digits, the quoted name after a TAB, a line
// end. In line, for most lines of a map are the records of valid cards.
[[gnu::always_inline]] inline void write_card_record(TextSink& map, bool opens_block,
                                                     std::uint16_t device,
                                                     std::optional<std::string_view> card_name) {
  const std::size_t name_room = card_name ? card_name->size() + 3 : 0;
  char* at = sink_room(map, 4 + 4 + name_room + 2);
  at = put_text(at, opens_block ? "dev=" : "    ");
  at = put_hex4(at, device);
  if (card_name) {
    at = put_text(at, "\t\"");
    at = put_text(at, *card_name);
    at = put_text(at, "\"");
  }
  sink_put_end(map, put_line_end(map, at));
}

// The card's record, and after an invalid device ID's the comment that names its line.
void write_device_line(TextSink& map, bool opens_block, std::uint16_t device,
                       std::optional<std::string_view> card_name, LinePlace place);

}  // namespace drvlist
