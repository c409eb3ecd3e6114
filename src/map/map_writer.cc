#include "map/map_writer.h"

namespace drvlist {

namespace {

bool is_invalid_id(std::uint16_t id) {
  return id == 0x0000 || id == 0xFFFF;
}

// `line_label` is "line \"" for vendors and "line\"" for devices: the two comments differ.
void write_invalid_id(TextSink& map, LinePlace place, std::string_view line_label,
                      std::string_view what) {
  sink_put(map, ";File \"");
  sink_put(map, place.inf_path);
  sink_put(map, "\", ");
  sink_put(map, line_label);
  sink_put_unsigned(map, place.line);
  sink_put(map, "\": Invalid ");
  sink_put(map, what);
  sink_put(map, "\n");
}

}  // namespace

void write_vendor_block(TextSink& map, std::string_view driver, std::uint16_t vendor,
                        std::string_view manufacturer, LinePlace place) {
  sink_put(map, "\n;Win95 driver: ");
  sink_put(map, driver);
  sink_put(map, ". Please replace with your own DOS driver\nret=\"");
  sink_put(map, driver);
  sink_put(map, "\"\nven=");
  sink_put_hex4(map, vendor);
  sink_put(map, " \"");
  sink_put(map, manufacturer);
  sink_put(map, "\"\n");
  if (is_invalid_id(vendor)) write_invalid_id(map, place, "line \"", "VendorID");
}

void write_device_line(TextSink& map, bool opens_block, std::uint16_t device,
                       std::optional<std::string_view> card_name, LinePlace place) {
  sink_put(map, opens_block ? "dev=" : "    ");
  sink_put_hex4(map, device);
  if (card_name) {
    sink_put(map, "\t\"");
    sink_put(map, *card_name);
    sink_put(map, "\"\n");
  } else {
    sink_put(map, "\n");
  }
  if (is_invalid_id(device)) write_invalid_id(map, place, "line\"", "DeviceID");
}

}  // namespace drvlist
