// One line of an INF file read as a string entry: `Key = "Card name"`.
//
// The entry's key is its text before the first "=" (its whole text when it has none), without
// trailing whitespace; a string key matches the entry only when it equals that key exactly.
// A matching entry is well formed when it has an "=", a double quote after the "=" and any
// whitespace, at least one character after that quote, and a closing quote further on; the
// card name is everything between the two quotes, unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "inf/text_rules.h"

namespace drvlist {

enum class EntryFault : std::uint8_t {
  none,
  missing_assignment,
  missing_opening_quote,
  missing_closing_quote,
};

struct StringEntry {
  std::string_view key;
  EntryFault fault = EntryFault::none;
  std::string_view name;  // the card name when fault is none; views the entry's text
};

// An entry read as far as its key: the key, and the text after its "=" (a null view when it
// has none). Whether it is well formed, and its name, matter only to an entry whose key is
// wanted: read_entry_value reads them.
struct EntryStart {
  std::string_view key;
  std::string_view after_equals;
};

// Reads a content line (from its first non-whitespace character) up to its key.
[[gnu::always_inline]] inline EntryStart read_entry_start(std::string_view entry) {
  EntryStart start;
  const std::size_t equals = find_byte(entry, '=');
  start.key = trim_white_end(entry.substr(0, equals));
  if (equals != std::string_view::npos) start.after_equals = entry.substr(equals + 1);
  return start;
}

// The rest of an entry's reading, from the text after its "=": its fault, and when it has
// none its name. In line: each wanted entry of a large file comes through here.
[[gnu::always_inline]] inline EntryFault read_entry_value(std::string_view after_equals,
                                                          std::string_view& name) {
  if (after_equals.data() == nullptr) return EntryFault::missing_assignment;
  std::string_view value = skip_white(after_equals);
  if (value.size() < 2 || value.front() != '"') return EntryFault::missing_opening_quote;
  std::size_t closing = find_byte(value, '"', 1);
  if (closing == std::string_view::npos) return EntryFault::missing_closing_quote;
  name = value.substr(1, closing - 1);
  return EntryFault::none;
}

// Reads a content line (from its first non-whitespace character) as a string entry.
inline StringEntry read_string_entry(std::string_view entry) {
  const EntryStart start = read_entry_start(entry);
  StringEntry result;
  result.key = start.key;
  result.fault = read_entry_value(start.after_equals, result.name);
  return result;
}

// The end of the message for a fault, after "file <path>, line <n>", without its line feed:
// " missing assignment '='", " missing opening quote" or " missing closing quote".
std::string_view fault_text(EntryFault fault);

}  // namespace drvlist
