#include "map/conversion_state.h"

#include <algorithm>

#include "inf/card_name.h"
#include "map/device_line.h"
#include "map/map_writer.h"

namespace drvlist {

namespace {

// Makes and puts the messages of a lookup's malformed entries. They are kept: look_up_key puts
// them again for the next lookups of the same key.
void report_entry_notes(ConversionState& state, const CardLookup& lookup) {
  if (lookup.notes.empty()) return;
  if (state.note_start.empty()) {
    TextSink start;
    sink_put(start, "file ");
    sink_put_name(start, state.inf_path);
    sink_put(start, ", line ");
    state.note_start = sink_text(start);
  }
  // One record a note: the start is escaped and the fault's text fixed, so neither holds a
  // line feed.
  TextSink messages;
  messages.crlf = state.err->crlf;
  for (const EntryNote& note : lookup.notes) {
    std::string_view fault = fault_text(note.fault);
    char* at = sink_room(messages, state.note_start.size() + 10 + fault.size() + 2);
    at = put_text(at, state.note_start);
    at = put_unsigned(at, note.line);
    at = put_text(at, fault);
    at = put_line_end(messages, at);
    sink_put_end(messages, at);
  }
  sink_put_repeating(*state.err, sink_text(messages));
}

void put_quoted(TextSink& sink, std::string_view name) {
  sink_put(sink, "\"");
  sink_put_file_name(sink, name);
  sink_put(sink, "\"");
}

// "Driver "OLD" of vendorID "V"", the start of rules 3 and 4's messages.
void put_driver_of_vendor(TextSink& sink, std::string_view driver, std::uint16_t vendor) {
  sink_put(sink, "Driver ");
  put_quoted(sink, driver);
  sink_put(sink, " of vendorID \"");
  sink_put_hex4(sink, vendor);
  sink_put(sink, "\"");
}

// Rule 2 of map/update_plan.h: "A" and "B", or "A", "B" and "C".
void report_disagreeing_drivers(ConversionState& state, const BlockPlan& block,
                                std::string_view written) {
  sink_put(*state.err, "Cards of vendorID \"");
  sink_put_hex4(*state.err, block.vendor);
  sink_put(*state.err, "\" had the drivers ");
  for (std::size_t i = 0; i < block.drivers.size(); ++i) {
    if (i > 0) sink_put(*state.err, i + 1 == block.drivers.size() ? " and " : ", ");
    put_quoted(*state.err, block.drivers[i]);
  }
  sink_put(*state.err, "; wrote ");
  put_quoted(*state.err, written);
  sink_put(*state.err, "\n");
}

// Rule 3 of map/update_plan.h: for each card of the block, the old block that goes with it.
void report_replaced_drivers(ConversionState& state, const BlockPlan& block,
                             std::string_view written) {
  UpdatePlan& plan = *state.update;
  for (std::size_t i = 0; i < block.cards.size(); ++i) {
    auto found = plan.drivers_of_card.find(block.cards[i]);
    if (found == plan.drivers_of_card.end() || block.ranks[i] >= found->second.size()) continue;
    const OldDriver& old = plan.old_map->drivers[found->second[block.ranks[i]]];
    if (old.users || old.driver == written) continue;
    std::string key = old.driver + '\0' + std::string(written) + '\0' + std::to_string(old.vendor);
    if (!plan.reported.insert(std::move(key)).second) continue;
    put_driver_of_vendor(*state.err, old.driver, old.vendor);
    sink_put(*state.err, " replaced by ");
    put_quoted(*state.err, written);
    sink_put(*state.err, "\n");
  }
}

// The driver the block's ret= line names: the Windows driver, or in update mode the user's.
std::string_view block_driver(ConversionState& state, const DeviceLine& line) {
  if (state.update == nullptr) return line.driver;
  const BlockPlan& block = state.update->blocks[state.block_index++];
  std::optional<std::string_view> kept = kept_driver(block);
  std::string_view driver = kept ? *kept : line.driver;
  if (block.drivers.size() > 1) report_disagreeing_drivers(state, block, driver);
  report_replaced_drivers(state, block, driver);
  if (kept && state.verbose) {
    sink_put(*state.out, "Keeping driver ");
    put_quoted(*state.out, driver);
    sink_put(*state.out, " for vendorID \"");
    sink_put_hex4(*state.out, line.vendor);
    sink_put(*state.out, "\"\n");
  }
  return driver;
}

void open_vendor_block(ConversionState& state, const DeviceLine& line) {
  state.previous_vendor = line.vendor;
  state.previous_device.reset();
  std::string_view driver = block_driver(state, line);
  if (state.verbose) {
    sink_put(*state.out, "Writing drivername \"");
    sink_put_file_name(*state.out, driver);
    sink_put(*state.out, "\"\nWriting vendorID \"");
    sink_put_hex4(*state.out, line.vendor);
    sink_put(*state.out, "\" and manufacturer name \"");
    sink_put_file_name(*state.out, state.section_name);
    sink_put(*state.out, "\"\n");
  }
  write_vendor_block(*state.map, state.written_blocks, line.driver, driver, line.vendor,
                     state.section_name, {state.inf_path, state.line_number});
  state.same_vendor = false;
}

// look_up_key_further for a key other than the one last reported, out of line: the lookups
// of that key, a shared key's with malformed entries, are many and need none of its code.
[[gnu::noinline]] std::optional<std::string_view> look_up_key_anew(ConversionState& state,
                                                                   std::string_view key) {
  CardLookup lookup = find_card_name(*state.cards, key);
  report_entry_notes(state, lookup);
  std::optional<std::string_view> name;
  if (lookup.result == 0) name = lookup.name;
  if (!lookup.notes.empty()) {
    state.reported_key = key;
    state.reported_name = name;
  }
  return name;
}

// look_up_key for a key whose answer is not a plain name next in order.
std::optional<std::string_view> look_up_key_further(ConversionState& state, std::string_view key) {
  if (state.reported_key.data() != nullptr && same_bytes(key, state.reported_key)) {
    sink_put_repeat(*state.err);  // the messages made for it, again
    return state.reported_name;
  }
  return look_up_key_anew(state, key);
}

// Looks up one string key, reporting the malformed entries met on the way.
std::optional<std::string_view> look_up_key(ConversionState& state, std::string_view key) {
  std::string_view name;
  switch (find_next_plain_name(*state.cards, key, name)) {
    case PlainLookup::named:
      return name;
    case PlainLookup::unnamed:
      return std::nullopt;
    case PlainLookup::other:
      break;
  }
  return look_up_key_further(state, key);
}

// The card name of a description: its pieces joined in order, each key looked up in turn.
// None when a key has no name, once all of them have been looked up.
std::optional<std::string_view> card_name(ConversionState& state, const DeviceLine& line) {
  if (line.one_key) return look_up_key(state, only_key(line));
  std::string_view rest = line.description;
  DescriptionPiece piece;
  next_description_piece(rest, piece);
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

// Writes a card's device line, with the card name of its description.
void add_device(ConversionState& state, std::uint16_t device,
                std::optional<std::string_view> name) {
  if (state.verbose) {
    sink_put(*state.out, "Writing deviceID \"");
    sink_put_hex4(*state.out, device);
    sink_put(*state.out, "\" and cardname \"");
    sink_put_file_name(*state.out, name ? *name : std::string_view("(null)"));
    sink_put(*state.out, "\"\n");
  }
  write_device_line(*state.map, !state.same_vendor, device, name,
                    {state.inf_path, state.line_number});
}

}  // namespace

void reset_conversion_state(ConversionState& state) {
  state.line_number = 0;
  state.section_name = {};
  state.previous_vendor.reset();
  state.previous_device.reset();
  state.same_vendor = false;
  state.block_index = 0;
}

void mark_entries_with_cards(const UpdatePlan& plan, std::vector<bool>& kept) {
  const std::vector<OldDriver>& entries = plan.old_map->drivers;
  kept.resize(entries.size(), false);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::uint16_t device : entries[i].devices)
      kept[i] = kept[i] || plan.new_cards.count(card_id(entries[i].vendor, device)) != 0;
  }
}

void report_kept_for_no_card(TextSink& err, const OldMap& old_map, const std::vector<bool>& kept) {
  // Each user's driver and vendor once, in the old map's order, and whether a card of any of
  // its blocks is in the new map.
  struct UsersDriver {
    const OldDriver* first;
    bool kept;
  };
  std::vector<UsersDriver> drivers;
  std::unordered_map<std::string, std::size_t> place;  // vendor and driver: its place in `drivers`
  for (std::size_t i = 0; i < old_map.drivers.size(); ++i) {
    const OldDriver& old = old_map.drivers[i];
    if (!old.users) continue;
    std::string key = std::to_string(old.vendor) + '\0' + old.driver;
    auto [found, fresh] = place.try_emplace(std::move(key), drivers.size());
    if (fresh) drivers.push_back({&old, false});
    drivers[found->second].kept = drivers[found->second].kept || kept[i];
  }
  for (const UsersDriver& driver : drivers) {
    if (driver.kept) continue;
    put_driver_of_vendor(err, driver.first->driver, driver.first->vendor);
    sink_put(err, " is kept for no card\n");
  }
}

void report_drivers_kept_for_no_card(ConversionState& state) {
  std::vector<bool> kept;
  mark_entries_with_cards(*state.update, kept);
  report_kept_for_no_card(*state.err, *state.update->old_map, kept);
}

void handle_map_line(ConversionState& state, const InfText& text, MapLine kept) {
  if (is_section_header(kept)) {
    state.section_name = section_name(text, kept);
    return;
  }
  // A device's line for another of its hardware IDs writes nothing: its texts are not looked
  // at.
  const bool same_vendor = state.previous_vendor == kept.vendor;
  if (same_vendor &&
      (stage_of(kept) != DeviceLineStage::complete || state.previous_device == kept.device)) {
    state.same_vendor = true;
    return;
  }
  const bool one_key = is_complete_one_key(kept);
  DeviceLine line;  // read only where the line's key is not all it needs
  if (!same_vendor || !one_key) {
    line = device_line_of(text, kept);
    if (!same_vendor) open_vendor_block(state, line);
    if (line.stage != DeviceLineStage::complete) return;
  }
  state.same_vendor = same_vendor;
  state.previous_device = kept.device;
  if (!one_key) {
    add_device(state, kept.device, card_name(state, line));
    return;
  }
  // A card named by one key: the line needs no more reading than its key. Most lines of a map
  // are such a valid card with a plain name, the answer next in order, and are written at once:
  // look_up_key's answer without the call, which costs the three shapes 2.6 to 3 % more.
  if (state.verbose || is_invalid_id(kept.device)) {
    add_device(state, kept.device, look_up_key(state, one_key_of(text, kept)));
    return;
  }
  std::string_view plain;
  const PlainLookup found =
      find_next_plain_name(*state.cards, one_key_address(kept), one_key_size(kept), plain);
  if (found == PlainLookup::named) {
    write_card_record(*state.map, !same_vendor, kept.device, plain);
  } else if (found == PlainLookup::unnamed) {
    write_card_record(*state.map, !same_vendor, kept.device, std::nullopt);
  } else {
    write_card_record(*state.map, !same_vendor, kept.device,
                      look_up_key_further(state, one_key_of(text, kept)));
  }
}

}  // namespace drvlist
