// Device lines: `%Key% = Driver, PCI\VEN_vvvv&DEV_dddd...` in a models section.
//
// A content line is a device line when it begins with "%" and holds "PCI\VEN" (exactly, upper
// case). From it come the string key (between the first two "%"), the driver name (after the
// "=" that follows the key and any whitespace, up to the first ",", without surrounding
// whitespace), the vendor ID (hex digits after the first "_" from that ",") and the device ID
// (hex digits after the next "_"). A line that lacks a piece gives only the pieces before it.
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
  std::string_view key;     // views the line's text
  std::string_view driver;  // views the line's text
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
};

DeviceLine parse_device_line(std::string_view text);

// The string key of a line that begins with "%", holds "PCI\VEN" and has a second "%": every
// line that can ask for a card name has one. Empty (a null view) for other lines.
std::string_view device_line_key(std::string_view text);

}  // namespace drvlist
