#include "inf/string_entry.h"

#include "inf/text_rules.h"

namespace drvlist {

EntryFault read_entry_value(std::string_view after_equals, std::string_view& name) {
  if (after_equals.data() == nullptr) return EntryFault::missing_assignment;
  std::string_view value = skip_white(after_equals);
  if (value.size() < 2 || value.front() != '"') return EntryFault::missing_opening_quote;
  std::size_t closing = find_byte(value, '"', 1);
  if (closing == std::string_view::npos) return EntryFault::missing_closing_quote;
  name = value.substr(1, closing - 1);
  return EntryFault::none;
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
