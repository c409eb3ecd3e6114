#include "front/convert.h"

#include <vector>

#include "inf/card_name.h"
#include "inf/large_memory.h"
#include "inf/text_rules.h"
#include "map/conversion_state.h"
#include "map/device_line.h"

namespace drvlist {

namespace {

// Every key a device line can ask for, so that one pass over the entries answers them all.
// A few lines that have a description but stop short of a device ID add keys no one asks for.
// The keys are gathered first so that the index is sized once for all of them. Returns
// whether any line has a description: without one no line can write to the map.
bool want_device_keys(CardIndex& index, std::string_view text) {
  bool any_description = false;
  std::vector<std::string_view, LargeAllocator<std::string_view>> keys;
  LineCursor cursor{text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    std::string_view rest = device_line_description(content);
    if (rest.data() == nullptr) continue;
    any_description = true;
    DescriptionPiece piece;
    while (next_description_piece(rest, piece)) {
      if (piece.kind != PieceKind::key) continue;
      // The same device again, with a SUBSYS id say, needs no second probe.
      if (!keys.empty() && piece.text == keys.back()) continue;
      keys.push_back(piece.text);
    }
  }
  want_card_keys(index, keys);
  return any_description;
}

}  // namespace

void convert_text(std::string_view text, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks) {
  CardIndex cards;
  if (!want_device_keys(cards, text)) return;
  index_entries(cards, text);

  ConversionState state;
  state.inf_path = inf_path;
  state.verbose = verbose;
  state.cards = &cards;
  state.map = &sinks.map;
  state.out = &sinks.out;
  state.err = &sinks.err;
  reset_conversion_state(state);

  LineCursor cursor{text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    state.line_number = cursor.line_number;
    handle_content_line(state, content);
  }
}

}  // namespace drvlist
