#include "map/conversion_state.h"
#include "inf/card_name.h"
#include "map/device_line.h"
#include "map/map_writer.h"

namespace drvlist {

namespace {

void report_entry_notes(ConversionState& state, const CardLookup& lookup) {
  for (const EntryNote& note : lookup.notes) {
    sink_put(*state.err, "file ");
    sink_put_name(*state.err, state.inf_path);
    sink_put(*state.err, ", line ");
    sink_put_unsigned(*state.err, note.line);
    sink_put(*state.err, fault_text(note.fault));
    sink_put(*state.err, "\n");
  }
}

void open_vendor_block(ConversionState& state, const DeviceLine& line) {
  state.previous_vendor = line.vendor;
  state.previous_device.reset();
  if (state.verbose) {
    sink_put(*state.out, "Writing drivername \"");
    sink_put_name(*state.out, line.driver);
    sink_put(*state.out, "\"\nWriting vendorID \"");
    sink_put_hex4(*state.out, line.vendor);
    sink_put(*state.out, "\" and manufacturer name \"");
    sink_put_name(*state.out, state.section_name);
    sink_put(*state.out, "\"\n");
  }
  write_vendor_block(*state.map, line.driver, line.vendor, state.section_name,
                     {state.inf_path, state.line_number});
  state.same_vendor = false;
}

// Looks up one string key, reporting the malformed entries met on the way.
std::optional<std::string_view> look_up_key(ConversionState& state, std::string_view key) {
  CardLookup lookup = find_card_name(*state.cards, key);
  report_entry_notes(state, lookup);
  if (lookup.result != 0) return std::nullopt;
  return lookup.name;
}

// The card name of a description: its pieces joined in order, each key looked up in turn.
// None when a key has no name, once all of them have been looked up.
std::optional<std::string_view> card_name(ConversionState& state, std::string_view description) {
  std::string_view rest = description;
  DescriptionPiece piece;
  next_description_piece(rest, piece);
  if (rest.empty() && piece.kind == PieceKind::key) return look_up_key(state, piece.text);
  bool named = true;
  state.joined_name.clear();
  do {
    if (piece.kind != PieceKind::key) {
      state.joined_name.append(piece.text);
    } else if (std::optional<std::string_view> name = look_up_key(state, piece.text)) {
      state.joined_name.append(*name);
    } else {
      named = false;
    }
  } while (next_description_piece(rest, piece));
  if (!named) return std::nullopt;
  return state.joined_name;
}

void add_device(ConversionState& state, const DeviceLine& line) {
  std::optional<std::string_view> name = card_name(state, line.description);
  if (state.verbose) {
    sink_put(*state.out, "Writing deviceID \"");
    sink_put_hex4(*state.out, line.device);
    sink_put(*state.out, "\" and cardname \"");
    sink_put_name(*state.out, name ? *name : std::string_view("(null)"));
    sink_put(*state.out, "\"\n");
  }
  write_device_line(*state.map, !state.same_vendor, line.device, name,
                    {state.inf_path, state.line_number});
}

}  // namespace

void reset_conversion_state(ConversionState& state) {
  state.line_number = 0;
  state.section_name = {};
  state.previous_vendor.reset();
  state.previous_device.reset();
  state.same_vendor = false;
}

void handle_content_line(ConversionState& state, std::string_view text) {
  if (text.front() == '[') {
    std::size_t close = find_byte(text, ']', 1);
    if (close != std::string_view::npos) state.section_name = text.substr(1, close - 1);
    return;
  }
  DeviceLine line = parse_described_line(text);
  if (line.stage == DeviceLineStage::not_device) return;
  if (state.previous_vendor == line.vendor) {
    state.same_vendor = true;
  } else {
    open_vendor_block(state, line);
  }
  if (line.stage != DeviceLineStage::complete || state.previous_device == line.device) return;
  state.previous_device = line.device;
  add_device(state, line);
}

}  // namespace drvlist
