#include "front/convert.h"

#include <vector>

#include "inf/card_name.h"
#include "inf/large_memory.h"
#include "inf/line_scan.h"
#include "map/conversion_state.h"
#include "map/device_line.h"

namespace drvlist {

namespace {

using LineRefs = std::vector<LineRef, LargeAllocator<LineRef>>;

// What the pass over the text leaves for the writing: the index, and the lines it must read
// again. Room that is never touched costs nothing, so the lists are reserved for about one
// line in 16 bytes and seldom grow.
struct ScannedInf {
  CardIndex cards;
  LineRefs map_lines;  // section headers and device lines, in file order
  LineNumber last_device_line = 0;
};

void want_description_keys(CardIndex& cards, std::string_view description) {
  DescriptionPiece piece;
  while (next_description_piece(description, piece)) {
    if (piece.kind == PieceKind::key) want_card_key(cards, piece.text);
  }
}

// The one pass: device lines want their keys, entries are recorded under theirs, and the
// lines that can write to the map are remembered.
void scan_inf(InfText& text, ScannedInf& scanned) {
  start_card_index(scanned.cards, text);
  scanned.map_lines.reserve(text.bytes.size() / 16 + 16);
  LineScan scan = start_line_scan(text);
  std::string_view content;
  LineRef ref;
  while (next_content_line(scan, content, ref)) {
    const char first = content.front();
    if (first == '%' || first == '"') {
      std::string_view description = device_line_description(content);
      if (description.data() != nullptr) {
        want_description_keys(scanned.cards, description);
        scanned.map_lines.push_back(ref);
        scanned.last_device_line = ref.number;
      }
      // A key never holds "%", so nothing that begins with "%" can be an entry for one.
      if (first == '%') continue;
    } else if (first == '[') {
      scanned.map_lines.push_back(ref);
    }
    // Before the first device line no key is wanted: the entry waits, unread.
    if (scanned.last_device_line == 0) {
      add_unread_entry(scanned.cards, ref);
    } else {
      add_entry(scanned.cards, read_string_entry(content), ref);
    }
  }
  settle_card_index(scanned.cards);
}

// Entries met before their key was wanted; only those before the last device line can be
// wanted at all.
void record_early_entries(InfText& text, ScannedInf& scanned) {
  for (LineRef ref : scanned.cards.early_refs) {
    if (ref.number > scanned.last_device_line) break;
    record_early_entry(scanned.cards, read_string_entry(line_text(text, ref)), ref.number);
  }
  merge_early_entries(scanned.cards);
}

// Update mode: the vendor blocks the writing will open, and their cards, read ahead.
void plan_update(InfText& text, const ScannedInf& scanned, UpdatePlan& plan) {
  SpecialBytes search{text.bytes.data(), text.bytes.size()};
  for (LineRef ref : scanned.map_lines) {
    std::string_view line = line_text(text, ref, search);
    if (line.front() == '[') continue;
    DeviceLine device = parse_described_line(line);
    if (device.stage == DeviceLineStage::not_device) continue;
    plan_device_line(plan, device.vendor,
                     device.stage == DeviceLineStage::complete
                         ? std::optional<std::uint16_t>(device.device)
                         : std::nullopt);
  }
  settle_update_plan(plan);
}

// The second walk: the headers and device lines again, in file order, to write the map.
void write_map_lines(InfText& text, ScannedInf& scanned, ConversionState& state) {
  record_early_entries(text, scanned);
  if (state.update != nullptr) plan_update(text, scanned, *state.update);
  reset_conversion_state(state);
  SpecialBytes search{text.bytes.data(), text.bytes.size()};
  for (LineRef ref : scanned.map_lines) {
    state.line_number = ref.number;
    handle_content_line(state, line_text(text, ref, search));
  }
}

}  // namespace

void convert_text(std::string_view bytes, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks, const OldMap* old_map) {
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
  if (state.update != nullptr) report_drivers_kept_for_no_card(state);
}

}  // namespace drvlist
