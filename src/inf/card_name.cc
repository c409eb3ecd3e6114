#include "inf/card_name.h"

namespace drvlist {

void want_card_key(CardIndex& index, std::string_view key) {
  index.keys.try_emplace(key);
}

void index_entries(CardIndex& index, std::string_view text) {
  if (index.keys.empty()) return;
  LineCursor cursor{text};
  std::string_view content;
  while (read_content_line(cursor, content)) {
    StringEntry entry = read_string_entry(content);
    auto it = index.keys.find(entry.key);
    if (it == index.keys.end() || it->second.found) continue;
    KeyAnswer& answer = it->second;
    if (entry.fault == EntryFault::none) {
      answer.name = entry.name;
      answer.found = true;
    } else {
      answer.notes.push_back({cursor.line_number, entry.fault});
    }
  }
}

CardLookup find_card_name(const CardIndex& index, std::string_view key) {
  CardLookup lookup;
  auto it = index.keys.find(key);
  if (it == index.keys.end()) return lookup;
  lookup.result = it->second.found ? 0 : 1;
  lookup.name = it->second.name;
  lookup.notes = it->second.notes;
  return lookup;
}

}  // namespace drvlist
