#include "front/convert.h"

#include "inf/card_name.h"
#include "inf/text_rules.h"
#include "map/conversion_state.h"
#include "map/device_line.h"

namespace drvlist {

namespace {

// Every key a device line can ask for, so that one pass over the entries answers them all.
// A few lines that have a key but stop short of a device ID add keys no one asks for.
void want_device_keys(CardIndex& index, std::string_view text) {
  LineCursor cursor{text};
  std::string_view content;
  std::string_view last_key;
  while (read_content_line(cursor, content)) {
    std::string_view key = device_line_key(content);
    if (key.data() == nullptr) continue;
    // The same device again, with a SUBSYS id say, needs no second probe.
    if (last_key.data() != nullptr && key == last_key) continue;
    want_card_key(index, key);
    last_key = key;
  }
}

}  // namespace

void convert_text(std::string_view text, std::string_view inf_path, bool verbose,
                  ConversionSinks sinks) {
  CardIndex cards;
  want_device_keys(cards, text);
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
