#include "map/map_writer.h"

#include <iterator>

namespace drvlist {

namespace {

constexpr std::string_view kComment = ";Win95 driver: ";
constexpr std::string_view kReplace = ". Please replace with your own DOS driver";
constexpr std::string_view kRet = "ret=\"";
constexpr std::string_view kVen = "ven=";
constexpr std::string_view kOpen = " \"";
constexpr std::string_view kClose = "\"";
// A vendor block's fixed texts, four hex digits and four line ends of at most two bytes.
constexpr std::size_t kFixed = kComment.size() + kReplace.size() + kRet.size() + kVen.size() +
                               kOpen.size() + 2 * kClose.size() + 4 + 4 * 2;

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

// Names and IDs come from one INF line, so they hold no line feed: each record is put at
// once, with the map's own line ends. The records go into `map`'s room from `at`.
char* put_vendor_records(const TextSink& map, char* at, std::string_view windows_driver,
                         std::string_view driver, std::uint16_t vendor,
                         std::string_view manufacturer) {
  at = put_line_end(map, at);
  at = put_text(at, kComment);
  at = put_text(at, windows_driver);
  at = put_text(at, kReplace);
  at = put_line_end(map, at);
  at = put_text(at, kRet);
  at = put_text(at, driver);
  at = put_text(at, kClose);
  at = put_line_end(map, at);
  at = put_text(at, kVen);
  at = put_hex4(at, vendor);
  at = put_text(at, kOpen);
  at = put_text(at, manufacturer);
  at = put_text(at, kClose);
  return put_line_end(map, at);
}

bool is_block(const WrittenBlocks::Block& block, std::string_view windows_driver,
              std::string_view driver, std::uint16_t vendor, std::string_view manufacturer) {
  if (block.vendor != vendor || block.text.empty() || !same_bytes(block.driver, driver)) {
    return false;
  }
  // The manufacturer is a section's name, the same view for every line of the section.
  if ((manufacturer.data() != block.manufacturer_at ||
       manufacturer.size() != block.manufacturer.size()) &&
      !same_bytes(block.manufacturer, manufacturer)) {
    return false;
  }
  // Outside update mode both drivers are the line's one view: the block's two are equal
  // exactly when its Windows driver equals that one too.
  if (windows_driver.data() == driver.data() && windows_driver.size() == driver.size()) {
    return block.drivers_same;
  }
  return same_bytes(block.windows_driver, windows_driver);
}

// Writes a block anew, and keeps a valid vendor's in `written`.
[[gnu::noinline]] void write_new_vendor_block(TextSink& map, WrittenBlocks& written,
                                              std::string_view windows_driver,
                                              std::string_view driver, std::uint16_t vendor,
                                              std::string_view manufacturer, LinePlace place) {
  char* start =
      sink_room(map, kFixed + windows_driver.size() + driver.size() + manufacturer.size());
  char* end = put_vendor_records(map, start, windows_driver, driver, vendor, manufacturer);
  if (!is_invalid_id(vendor)) {
    WrittenBlocks::Block& block = written.blocks[written.next];
    written.next = (written.next + 1) % std::size(written.blocks);
    block.windows_driver.assign(windows_driver);
    block.driver.assign(driver);
    block.vendor = vendor;
    block.manufacturer.assign(manufacturer);
    block.text.assign(start, end);
    block.drivers_same = windows_driver == driver;
    block.manufacturer_at = manufacturer.data();
  }
  sink_put_end(map, end);
  if (is_invalid_id(vendor)) write_invalid_id(map, place, "line \"", "VendorID");
}

}  // namespace

void write_vendor_block(TextSink& map, WrittenBlocks& written, std::string_view windows_driver,
                        std::string_view driver, std::uint16_t vendor,
                        std::string_view manufacturer, LinePlace place) {
  for (const WrittenBlocks::Block& block : written.blocks) {
    if (is_block(block, windows_driver, driver, vendor, manufacturer)) {
      sink_put_end(map, put_text(sink_room(map, block.text.size()), block.text));
      return;
    }
  }
  write_new_vendor_block(map, written, windows_driver, driver, vendor, manufacturer, place);
}

void write_device_line(TextSink& map, bool opens_block, std::uint16_t device,
                       std::optional<std::string_view> card_name, LinePlace place) {
  write_card_record(map, opens_block, device, card_name);
  if (is_invalid_id(device)) write_invalid_id(map, place, "line\"", "DeviceID");
}

}  // namespace drvlist
