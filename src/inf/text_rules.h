// How INF text turns into lines, and which lines carry nothing.
//
// The rules are those of a DOS text stream read with a 512-byte line buffer:
//  1. every CR byte is dropped wherever it stands, and a Ctrl-Z byte ends the file;
//  2. one read takes characters up to and including the next line feed, but never more than
//     511 of them, so a longer physical line comes back in pieces, each a line of its own
//     (a line whose length is a multiple of 511 is followed by an empty line);
//  3. every read counts as one line: line numbers start at 1 and count blank lines too;
//  4. the line feed is cut off, and a NUL byte ends the line's text early (the rest of that
//     read is ignored);
//  5. whitespace is HT, LF, VT, FF, CR and space; no byte from 128 up is whitespace;
//  6. a line that is empty after leading whitespace, or whose first non-whitespace character
//     is ';', is blank or a comment and is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace drvlist {

// Line numbers count reads over the whole file; 32 bits hold any file the tool accepts.
using LineNumber = std::uint32_t;

// The most characters one read of an INF line returns.
inline constexpr std::size_t kMaxLineLength = 511;

bool is_white(char c);

// The text from its first character that is not whitespace; empty when there is none.
std::string_view skip_white(std::string_view text);

// The text without its trailing whitespace.
std::string_view trim_white_end(std::string_view text);

// 1 when the line is blank or a comment (rule 6), else 0.
int is_blank_or_comment(std::string_view line);

// Applies rule 1 in place: drops everything from the first Ctrl-Z on, then every CR.
// Returns the length of what is left at the front of `bytes`.
std::size_t apply_dos_input_rules(std::span<char> bytes);

// A position in text that has been through apply_dos_input_rules.
struct LineCursor {
  std::string_view text;
  std::size_t position = 0;
  LineNumber line_number = 0;  // of the line last read; 0 before the first
};

// Reads the next line (rules 2 to 4) into `line`, a view into the cursor's text, and counts
// it. Returns false, leaving `line` alone, when the text is used up.
bool read_line(LineCursor& cursor, std::string_view& line);

// Reads lines until one is not blank or a comment and gives it from its first non-whitespace
// character. Returns false at the end of the text.
bool read_content_line(LineCursor& cursor, std::string_view& content);

}  // namespace drvlist
