#include "inf/string_entry.h"

#include "inf/text_rules.h"

namespace drvlist {

StringEntry read_string_entry(std::string_view entry) {
  StringEntry result;
  std::size_t equals = find_byte(entry, '=');
  result.key = trim_white_end(entry.substr(0, equals));
  if (equals == std::string_view::npos) {
    result.fault = EntryFault::missing_assignment;
    return result;
  }
  std::string_view value = skip_white(entry.substr(equals + 1));
  if (value.size() < 2 || value.front() != '"') {
    result.fault = EntryFault::missing_opening_quote;
    return result;
  }
  std::size_t closing = find_byte(value, '"', 1);
  if (closing == std::string_view::npos) {
    result.fault = EntryFault::missing_closing_quote;
    return result;
  }
  result.name = value.substr(1, closing - 1);
  return result;
}

std::string_view fault_text(EntryFault fault) {
  switch (fault) {
    case EntryFault::missing_assignment:
      return " missing assignment '='";
    case EntryFault::missing_opening_quote:
      return " missing opening quote";
    case EntryFault::missing_closing_quote:
      return " missing closing quote";
    case EntryFault::none:
      break;
  }
  return {};
}

}  // namespace drvlist
