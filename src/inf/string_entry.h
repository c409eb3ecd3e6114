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

// Reads a content line (from its first non-whitespace character) as a string entry.
StringEntry read_string_entry(std::string_view entry);

// The end of the message for a fault, after "file <path>, line <n>", without its line feed:
// " missing assignment '='", " missing opening quote" or " missing closing quote".
std::string_view fault_text(EntryFault fault);

}  // namespace drvlist
