// The per-line step of a conversion and the state it carries from line to line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inf/card_name.h"
#include "inf/text_rules.h"
#include "map/map_line.h"
#include "map/text_sink.h"
#include "map/update_plan.h"

namespace drvlist {

struct ConversionState {
  // Set up by the run before the first line; views stay valid for the whole run.
  std::string_view inf_path;
  bool verbose = false;
  CardIndex* cards = nullptr;
  TextSink* map = nullptr;
  TextSink* out = nullptr;       // verbose progress
  TextSink* err = nullptr;       // malformed string entries, and what update mode does not keep
  UpdatePlan* update = nullptr;  // update mode only: the driver of every vendor block

  LineNumber line_number = 0;  // of the line being handled, when it names its line

  // Carried from line to line; reset_conversion_state starts them afresh.
  std::string_view section_name;                 // manufacturer name of new vendor blocks
  std::optional<std::uint16_t> previous_vendor;  // none until the first vendor block
  std::optional<std::uint16_t> previous_device;  // none at the start of each vendor block
  bool same_vendor = false;     // the current device line did not open its vendor block
  std::size_t block_index = 0;  // of the next vendor block, in update->blocks

  std::string joined_name;       // the card name of a description of several pieces
  WrittenBlocks written_blocks;  // the vendor blocks written last, to be written again
  // "file <path>, line ", the start of every message about a malformed entry, with the path
  // as the console shows it: made on the first such message, as a large file may give
  // millions.
  std::string note_start;
  // The last lookup that met malformed entries: its key and its card name; `err` keeps its
  // messages as put (sink_put_repeating). A key that many device lines share gives the same
  // answer each time, so its messages are put again as made.
  std::string_view reported_key;
  std::optional<std::string_view> reported_name;
};

void reset_conversion_state(ConversionState& state);

// Update mode, once every line was handled: rule 4 of map/update_plan.h.
void report_drivers_kept_for_no_card(ConversionState& state);

// Rule 4 in two steps, for a map made of several conversions (a driver pack): marks in `kept`
// (one flag for each entry of the plan's old map) the entries with a card in the plan's new
// map; then tells each user's driver none of whose entries is marked.
void mark_entries_with_cards(const UpdatePlan& plan, std::vector<bool>& kept);
void report_kept_for_no_card(TextSink& err, const OldMap& old_map, const std::vector<bool>& kept);

// Handles one kept line, in file order: a section header sets the section name; a device line
// may write a vendor block and a device line to the map. state.line_number is the line's
// number when the line names_its_line.
void handle_map_line(ConversionState& state, const InfText& text, MapLine line);

}  // namespace drvlist
