#include "map/map_writer.h"

namespace drvlist {

namespace {

// `line_label` is "line \"" for vendors and "line\"" for devices: the two comments differ.
void write_invalid_id(TextSink& map, LinePlace place, std::string_view line_label,
                      std::string_view what) {
  sink_put_plain(map, ";File \"");
  sink_put(map, place.inf_path);  // a path may hold a line feed
  sink_put_plain(map, "\", ");
  sink_put_plain(map, line_label);
  sink_put_unsigned(map, place.line);
  sink_put_plain(map, "\": Invalid ");
  sink_put_plain(map, what);
  sink_end_line(map);
}

}  // namespace

// Names and IDs come from one INF line, so they hold no line feed: the pieces are put plain,
// with the map's own line ends between them.
void write_vendor_block(TextSink& map, std::string_view windows_driver, std::string_view driver,
                        std::uint16_t vendor, std::string_view manufacturer, LinePlace place) {
  sink_end_line(map);
  sink_put_plain(map, ";Win95 driver: ");
  sink_put_plain(map, windows_driver);
  sink_put_plain(map, ". Please replace with your own DOS driver");
  sink_end_line(map);
  sink_put_plain(map, "ret=\"");
  sink_put_plain(map, driver);
  sink_put_plain(map, "\"");
  sink_end_line(map);
  sink_put_plain(map, "ven=");
  sink_put_hex4(map, vendor);
  sink_put_plain(map, " \"");
  sink_put_plain(map, manufacturer);
  sink_put_plain(map, "\"");
  sink_end_line(map);
  if (is_invalid_id(vendor)) write_invalid_id(map, place, "line \"", "VendorID");
}

void write_device_line(TextSink& map, bool opens_block, std::uint16_t device,
                       std::optional<std::string_view> card_name, LinePlace place) {
  sink_put_plain(map, opens_block ? "dev=" : "    ");
  sink_put_hex4(map, device);
  if (card_name) {
    sink_put_plain(map, "\t\"");
    sink_put_plain(map, *card_name);
    sink_put_plain(map, "\"");
  }
  sink_end_line(map);
  if (is_invalid_id(device)) write_invalid_id(map, place, "line\"", "DeviceID");
}

}  // namespace drvlist
