// What update mode keeps of an old map: the DOS drivers its user wrote.
//
// The old map is read line by line under the INF text rules; leading blanks and TABs are
// allowed, keywords are read in any letter case, blanks may stand around "=", and a line that
// fits none of these rules is passed over:
//  1. a "ret=" line starts a block; its value is the text between the first and the last '"'
//     of the line, or, without two quotes, the text after "=" without its blanks;
//  2. ";Win95 driver: NAME. Please replace with your own DOS driver", standing before a ret=
//     line (blank lines between allowed), is that block's comment, NAME its Windows driver;
//  3. within a block, "ven=" and four hex digits set the vendor of the lines after it, and
//     "dev=" and four hex digits, or an indented line that begins with four hex digits, is a
//     card of that vendor (anything after the digits is ignored);
//  4. a block's driver is the user's when it differs byte for byte from its comment's name,
//     or when the block has no comment; every card of such a block has that driver.
//  5. in the map of a driver pack, ";INF file "PATH"" names the INF file whose part of the map
//     the blocks after it are (OldDriver::part).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace drvlist {

// A card as the map names it: its vendor ID in the high half, its device ID in the low.
using CardId = std::uint32_t;

inline CardId card_id(std::uint16_t vendor, std::uint16_t device) {
  return static_cast<CardId>(vendor) << 16 | device;
}

// One driver of the old map, with the cards it was written for, in the map's order.
struct OldDriver {
  std::string driver;  // the ret= value
  std::uint16_t vendor = 0;
  bool users = false;  // rule 4
  std::vector<std::uint16_t> devices;
  std::string part;  // rule 5: the PATH of the ";INF file" line before the block, if any
};

struct OldMap {
  // One entry for each block and vendor in the map's order: a block that names two vendors
  // gives two.
  std::vector<OldDriver> drivers;
};

// Reads the old map's text (byte-order marks already handled); never fails.
OldMap read_old_map(std::string_view text);

}  // namespace drvlist
