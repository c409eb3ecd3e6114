/*
 * Cuts raw INF bytes down in place to the text that lines are read from, and finds the NULs that
 * end a line's text early.
 */
#include "inf/text_rules.h"

#include <cstring>

namespace drvlist {

namespace {
constexpr char kCtrlZ = 26;
}

std::size_t apply_dos_input_rules(std::span<char> bytes) {
  if (bytes.empty()) return 0;
  char* const start = bytes.data();
  const void* ctrl_z = std::memchr(start, kCtrlZ, bytes.size());
  char* const end =
      ctrl_z != nullptr ? static_cast<char*>(const_cast<void*>(ctrl_z)) : start + bytes.size();
  // Moves each run between CRs down over the CRs before it; text without CRs stays put.
  char* kept = static_cast<char*>(std::memchr(start, '\r', static_cast<std::size_t>(end - start)));
  if (kept == nullptr) return static_cast<std::size_t>(end - start);
  // "a\rb\r\nc" becomes "ab\nc", length 4: "b" moves to index 1, then "\nc" to 2.
  for (char* from = kept + 1; from < end;) {
    char* cr = static_cast<char*>(std::memchr(from, '\r', static_cast<std::size_t>(end - from)));
    char* run_end = cr != nullptr ? cr : end;
    // A run longer than the gap overlaps its destination, so memcpy would not do.
    std::memmove(kept, from, static_cast<std::size_t>(run_end - from));
    kept += run_end - from;
    from = run_end + 1;
  }
  return static_cast<std::size_t>(kept - start);
}

std::size_t find_next_nul(LineCursor& cursor) {
  std::size_t nul = cursor.text.find('\0', cursor.position);
  // With the size rather than npos, read_line's cached next_nul stays valid, so a NUL-free text is
  // searched once.
  return nul == std::string_view::npos ? cursor.text.size() : nul;
}

}  // namespace drvlist
