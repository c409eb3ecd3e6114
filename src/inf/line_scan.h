// One pass over INF text that finds its lines, applies the DOS rules on the way and hands out
// the content lines, each with its number and an address that finds it again later.
//
// The rules, as a DOS text stream read with a 512-byte line buffer gives them:
//  1. a Ctrl-Z byte ends the text, and every CR byte is dropped wherever it stands;
//  2. a read takes characters up to and including the next line feed, but never more than
//     511, so a longer line comes back in pieces, each a line of its own (a line whose length
//     is a multiple of 511 is followed by an empty line);
//  3. every read counts as one line, numbered from 1;
//  4. the line feed is cut off, and a NUL byte ends the line's text early;
//  5. a line that is empty after leading whitespace, or whose first non-whitespace character
//     is ';', is blank or a comment: it is counted and passed over; every other line is a
//     content line, handed out from its first non-whitespace character.
//
// The text is not changed or copied: a line whose only CR ends it (CR LF) is viewed where it
// stands, piece by piece when it is longer than one read. Only lines with a CR inside, and the
// rare piece that would not be found again where it stands, are copied, without their CRs,
// into the side store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "inf/special_bytes.h"
#include "inf/text_rules.h"

namespace drvlist {

// A place in the INF text: an offset into the text, or past its end into the side store.
// 32 bits are enough: the text is at most a few hundred MiB.
using TextAddress = std::uint32_t;

// The INF text and the copies of the lines that could not be viewed in place.
struct InfText {
  std::string_view bytes;  // as read (after byte-order handling): CRs and Ctrl-Z still in it
  std::vector<char> side;  // reserved once, so views into it stay valid
};

// Where a content line starts, and its number: what finds it again after the scan.
struct LineRef {
  TextAddress start = 0;
  LineNumber number = 0;
};

// The content line at `ref`, as the scan handed it out.
std::string_view line_text(const InfText& text, LineRef ref);

// The same, for refs taken in file order: `search`, over text.bytes, keeps the mask of the
// 64 bytes it is in from one line to the next.
std::string_view line_text(const InfText& text, LineRef ref, SpecialBytes& search);

// The address of a view into a content line handed out by the scan (or into its text).
TextAddress address_of(const InfText& text, const char* at);

// Copies text into the side store, followed by a line feed, and gives the copy.
std::string_view keep_in_side(InfText& text, std::string_view content);

// Bytes at an address, as given by address_of.
inline std::string_view text_at(const InfText& text, TextAddress at, std::size_t length) {
  if (at < text.bytes.size()) return std::string_view(text.bytes.data() + at, length);
  return std::string_view(text.side.data() + (at - text.bytes.size()), length);
}

struct LineScan {
  InfText* text = nullptr;
  std::size_t position = 0;  // in text->bytes: the start of the next physical line
  std::size_t end = 0;       // where the text ends: its size, or its first Ctrl-Z
  LineNumber line_number = 0;
  SpecialBytes specials;  // over text->bytes
  // A long line without CRs, cut into pieces where it stands: where the next piece starts,
  // where the line's characters end, and how many characters are left, its line feed counted.
  std::size_t piece_at = 0;
  std::size_t line_end = 0;
  std::size_t piece_left = 0;
  // The pieces of a physical line with a CR inside, copied without its CRs, still to hand out.
  std::string pending;
  LineCursor pending_cursor;
  bool in_pending = false;
};

LineScan start_line_scan(InfText& text);

// The next content line: its text from its first non-whitespace character, and its ref.
// False at the end of the text.
bool next_content_line(LineScan& scan, std::string_view& content, LineRef& ref);

// The longest line viewed in place: with its line feed it fits one 511-character read.
inline constexpr std::size_t kLongestInPlace = kMaxLineLength - 1;

// Where a scan stands, held by the loop that hands out its lines rather than in the LineScan,
// whose address the scan's other calls take: a local of its own stays in registers. The
// common line is read with it alone (next_line); every other line by next_content_line, with
// the place handed over and back.
struct ScanPlace {
  const char* data = nullptr;  // the text's bytes
  std::size_t position = 0;    // the start of the next physical line
  std::size_t end = 0;         // as in the LineScan
  LineNumber line_number = 0;
  bool plain = true;  // no pieces of a line wait to be handed out: the next starts at position
};

inline ScanPlace scan_place(const LineScan& scan) {
  return {scan.text->bytes.data(), scan.position, scan.end, scan.line_number,
          !scan.in_pending && scan.piece_left == 0};
}

// next_content_line, with the common line read in line from `place`: one that ends in LF or
// CR LF within one read and within the chunk whose masks the search holds, with no NUL before
// its end. Any other line goes to next_content_line.
[[gnu::always_inline]] inline bool next_line(LineScan& scan, ScanPlace& place,
                                             std::string_view& content, LineRef& ref) {
  const char* const data = place.data;
  while (place.plain) {
    const std::size_t start = place.position;
    const std::size_t offset = start - scan.specials.chunk;  // wraps when before the chunk
    if (offset >= SpecialBytes::kChunk) break;
    std::size_t block = offset / 64;
    std::size_t from = start;  // where the mask in hand starts
    std::uint64_t ahead = scan.specials.masks[block] >> (offset % 64);
    if (ahead == 0) [[unlikely]] {
      do {
        if (++block == SpecialBytes::kBlocks) break;
        ahead = scan.specials.masks[block];
      } while (ahead == 0);
      if (ahead == 0) break;
      from = scan.specials.chunk + 64 * block;
    }
    const std::size_t at = from + static_cast<std::size_t>(__builtin_ctzll(ahead));
    // The masks mark no byte past the text, so `at` is within it.
    std::size_t next;
    if (data[at] == '\n') {
      next = at + 1;
    } else if (data[at] == '\r' && at + 1 < place.end && data[at + 1] == '\n') {
      next = at + 2;
    } else {
      break;
    }
    if (at - start > kLongestInPlace) break;
    place.position = next;
    ++place.line_number;
    std::size_t first = start;
    while (first < at && is_white(data[first]))
      ++first;
    if (first == at || data[first] == ';') continue;  // blank or a comment
    content = std::string_view(data + first, at - first);
    ref = {static_cast<TextAddress>(first), place.line_number};
    return true;
  }
  scan.position = place.position;
  scan.line_number = place.line_number;
  const bool more = next_content_line(scan, content, ref);
  place = scan_place(scan);
  return more;
}

}  // namespace drvlist
