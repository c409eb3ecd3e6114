#include "front/convert.h"

#include <cstdint>
#include <vector>

#include "inf/card_name.h"
#include "inf/large_memory.h"
#include "inf/line_scan.h"
#include "map/common_device_line.h"
#include "map/conversion_state.h"
#include "map/device_line.h"
#include "map/map_line.h"

namespace drvlist {

namespace {

using MapLines = std::vector<MapLine, LargeAllocator<MapLine>>;
using LineNumbers = std::vector<LineNumber, SparseAllocator<LineNumber>>;

// What the pass over the text leaves for the writing: the index, and the lines that can write
// to the map. Room that is never touched costs nothing, so the list is reserved for about one
// line in 16 bytes and seldom grows.
struct ScannedInf {
  CardIndex cards;
  MapLines map_lines;       // section headers and device lines, in file order
  LineNumbers named_lines;  // the numbers of the device lines that name their line
  LineNumber last_device_line = 0;
  std::int64_t last_kept_card = -1;  // kept_card of the last of map_lines
};

// The card of a kept line that is a complete device line, its vendor and device; -1 for
// every other line.
std::int64_t kept_card(MapLine line) {
  if (is_section_header(line) || stage_of(line) != DeviceLineStage::complete) return -1;
  return (std::int64_t{line.vendor} << 16) | line.device;
}

[[gnu::always_inline]] inline void keep_map_line(ScannedInf& scanned, MapLine line) {
  scanned.map_lines.push_back(line);
  scanned.last_kept_card = kept_card(line);
}

void want_description_keys(CardIndex& cards, const DeviceLine& device) {
  if (device.one_key) {  // most descriptions
    want_card_key(cards, only_key(device));
    return;
  }
  std::string_view description = device.description;
  DescriptionPiece piece;
  while (next_description_piece(description, piece)) {
    if (piece.kind == PieceKind::key) want_card_key(cards, piece.text);
  }
}

// One more card for each compatible ID after the line's device ID, as if the line were
// repeated with that ID first.
void keep_compatible_ids(ScannedInf& scanned, MapLine kept, std::string_view rest,
                         LineNumber number) {
  while (next_compatible_id(rest, kept.vendor, kept.device)) {
    keep_map_line(scanned, kept);
    if (names_its_line(kept)) scanned.named_lines.push_back(number);
  }
}

// A device line wants its keys; one that can write to the map is kept, and after it its
// compatible IDs.
void scan_device_line(ScannedInf& scanned, const DeviceLine& device, std::string_view content,
                      LineRef ref) {
  want_description_keys(scanned.cards, device);
  scanned.last_device_line = ref.number;
  if (device.stage == DeviceLineStage::not_device) return;
  MapLine kept = keep_device_line(ref.start, content, device);
  // A complete line for the card of the complete device line kept last (a device's line for
  // another of its hardware IDs) leaves the writing with the same vendor block and device as
  // that one did: it writes nothing, not even a record of an invalid ID, and plans nothing for
  // an update, so it is not kept.
  const std::int64_t card = kept_card(kept);
  if (card < 0 || card != scanned.last_kept_card) {
    keep_map_line(scanned, kept);
    if (names_its_line(kept)) scanned.named_lines.push_back(ref.number);
  }
  if (!device.after_device.empty())
    keep_compatible_ids(scanned, kept, device.after_device, ref.number);
}

// Whether a line that repeats the last decided one (a device's line for another of its
// hardware IDs) has nothing to do: the card it would keep is the one kept last, and no
// compatible ID can follow. Its keys were wanted by the line it repeats. Such a line is passed
// over without being read again.
bool passes_over_repeat(const ScannedInf& scanned, const LastDeviceLine& last,
                        std::string_view content) {
  return scanned.last_kept_card == ((std::int64_t{last.vendor} << 16) | last.device) &&
         !holds_byte(content, ',', last.decided);
}

// The one pass: device lines are read and want their keys as they come, entries are recorded
// under theirs, and the lines that can write to the map are kept.
void scan_inf(InfText& text, ScannedInf& scanned) {
  start_card_index(scanned.cards, text);
  scanned.map_lines.reserve(text.bytes.size() / 16 + 16);
  LineScan scan = start_line_scan(text);
  ScanPlace place = scan_place(scan);
  std::string_view content;
  LineRef ref;
  LastDeviceLine last_device;  // a device's lines for its other hardware IDs read as one
  while (next_line(scan, place, content, ref)) {
    const char first = content.front();
    if (first == '%' || first == '"') {
      const bool repeats = repeats_last_line(content, last_device);
      if (repeats && passes_over_repeat(scanned, last_device, content)) {
        scanned.last_device_line = ref.number;
      } else {
        DeviceLine device = read_device_line(content, last_device, repeats);
        if (device.description.data() != nullptr) scan_device_line(scanned, device, content, ref);
      }
      // A key never holds "%", so nothing that begins with "%" can be an entry for one.
      if (first == '%') continue;
    } else if (first == '[') {
      std::size_t close = find_byte(content, ']', 1);
      if (close != std::string_view::npos)
        keep_map_line(scanned, keep_section_header(ref.start, close - 1));
    }
    // Before the first device line no key is wanted: the entry waits, unread.
    if (scanned.last_device_line == 0) {
      add_unread_entry(scanned.cards, ref);
    } else {
      add_content_entry(scanned.cards, content, ref);
    }
  }
  settle_card_index(scanned.cards);
}

// Entries met before their key was wanted; only those before the last device line can be
// wanted at all.
void record_early_entries(InfText& text, ScannedInf& scanned) {
  SpecialBytes search{text.bytes.data(), text.bytes.size()};  // the refs are in file order
  for_each_early_ref(scanned.cards, scanned.last_device_line, [&](LineRef ref) {
    record_early_entry(scanned.cards, read_string_entry(line_text(text, ref, search)), ref);
  });
  merge_early_entries(scanned.cards);
}

// Update mode: the vendor blocks the writing will open, and their cards, read ahead.
void plan_update(const InfText& text, const ScannedInf& scanned, UpdatePlan& plan) {
  for (MapLine kept : scanned.map_lines) {
    if (is_section_header(kept)) continue;
    DeviceLine device = device_line_of(text, kept);
    plan_device_line(plan, device.vendor,
                     device.stage == DeviceLineStage::complete
                         ? std::optional<std::uint16_t>(device.device)
                         : std::nullopt);
  }
  settle_update_plan(plan);
}

// The second walk: the kept lines in file order, to write the map.
void write_map_lines(InfText& text, ScannedInf& scanned, ConversionState& state) {
  record_early_entries(text, scanned);
  if (state.update != nullptr) plan_update(text, scanned, *state.update);
  reset_conversion_state(state);
  const LineNumber* named = scanned.named_lines.data();
  for (MapLine kept : scanned.map_lines) {
    if (names_its_line(kept)) state.line_number = *named++;
    handle_map_line(state, text, kept);
  }
}

}  // namespace

void convert_text(std::string_view bytes, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks, const OldMap* old_map, std::vector<bool>* kept) {
  InfText text{bytes, {}};
  ScannedInf scanned;
  scan_inf(text, scanned);
  UpdatePlan plan;
  ConversionState state;
  state.inf_path = inf_path;
  state.verbose = verbose;
  state.cards = &scanned.cards;
  state.map = &sinks.map;
  state.out = &sinks.out;
  state.err = &sinks.err;
  if (old_map != nullptr) {
    start_update_plan(plan, *old_map);
    state.update = &plan;
  }
  // Without a device line nothing is written.
  if (scanned.last_device_line != 0) write_map_lines(text, scanned, state);
  if (state.update != nullptr && kept != nullptr) mark_entries_with_cards(plan, *kept);
  if (state.update != nullptr && kept == nullptr) report_drivers_kept_for_no_card(state);
}

}  // namespace drvlist
