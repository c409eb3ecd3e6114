/*
 * Turns an entry's fault into static text, its leading space parting it from the line number
 * before it.
 */
#include "inf/string_entry.h"

#include "inf/text_rules.h"

namespace drvlist {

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
  // Reached for none: an empty view, so appending it adds nothing.
  return {};
}

}  // namespace drvlist
