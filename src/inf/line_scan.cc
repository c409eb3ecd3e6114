#include "inf/line_scan.h"

#include <algorithm>
#include <cstring>

#include "inf/special_bytes.h"

namespace drvlist {

namespace {

// Gathers the physical line from `start` to its line feed without its CRs, for read_line to
// cut into pieces, and moves the scan past it.
void copy_physical_line(LineScan& scan, std::size_t start) {
  const char* data = scan.text->bytes.data();
  scan.pending.clear();
  std::size_t at = start;
  while (at < scan.end) {
    std::size_t special = std::min(next_special_byte(scan.specials, at), scan.end);
    scan.pending.append(data + at, special - at);
    at = special;
    if (at == scan.end) break;
    const char c = data[at];
    if (c == '\x1a') {
      scan.end = at;
      break;
    }
    ++at;
    if (c == '\r') continue;
    scan.pending.push_back(c);
    if (c == '\n') break;
  }
  scan.position = at;
  scan.pending_cursor = LineCursor{scan.pending};
  scan.in_pending = true;
}

bool next_copied_piece(LineScan& scan, std::string_view& content, LineRef& ref) {
  std::string_view piece;
  while (read_line(scan.pending_cursor, piece)) {
    ++scan.line_number;
    std::string_view rest = skip_white(piece);
    if (is_blank_or_comment(rest) != 0) continue;
    content = keep_in_side(*scan.text, rest);
    ref = {address_of(*scan.text, content.data()), scan.line_number};
    return true;
  }
  scan.in_pending = false;
  return false;
}

// The next piece of a long line without CRs (rule 2): 511 characters, or what is left with the
// line feed. It is viewed where it stands when line_text finds its end again: at a special
// byte, or 511 characters on; else (leading whitespace before a cut) it is copied.
bool next_piece_in_place(LineScan& scan, std::string_view& content, LineRef& ref) {
  const std::string_view bytes = scan.text->bytes;
  while (scan.piece_left > 0) {
    std::size_t taken = std::min(scan.piece_left, kMaxLineLength);
    scan.piece_left -= taken;
    std::size_t piece_start = scan.piece_at;
    scan.piece_at += taken;
    ++scan.line_number;
    // The last piece holds the line feed, if the line has one: it ends at line_end.
    std::size_t piece_length = std::min(taken, scan.line_end - piece_start);
    std::string_view piece(bytes.data() + piece_start, piece_length);
    piece = piece.substr(0, find_special_byte(piece.data(), piece.size()));  // a NUL cuts it
    std::string_view rest = skip_white(piece);
    if (is_blank_or_comment(rest) != 0) continue;
    const std::size_t rest_end = static_cast<std::size_t>(rest.data() - bytes.data()) + rest.size();
    bool found_again = rest.size() == kMaxLineLength || rest_end == bytes.size() ||
                       is_special_byte(bytes[rest_end]);
    content = found_again ? rest : keep_in_side(*scan.text, rest);
    ref = {address_of(*scan.text, content.data()), scan.line_number};
    return true;
  }
  return false;
}

}  // namespace

std::string_view keep_in_side(InfText& text, std::string_view content) {
  if (text.side.capacity() == 0) {
    // Every copy comes from at least as many bytes of the text, plus its line feed: one
    // reservation holds them all, so views into the store never move.
    text.side.reserve(text.bytes.size() + text.bytes.size() / kMaxLineLength + 16);
  }
  std::size_t at = text.side.size();
  text.side.insert(text.side.end(), content.begin(), content.end());
  text.side.push_back('\n');
  return std::string_view(text.side.data() + at, content.size());
}

std::string_view line_text(const InfText& text, LineRef ref) {
  SpecialBytes search{text.bytes.data(), text.bytes.size()};
  return line_text(text, ref, search);
}

std::string_view line_text(const InfText& text, LineRef ref, SpecialBytes& search) {
  if (ref.start < text.bytes.size()) {
    std::size_t room = std::min(text.bytes.size() - ref.start, kMaxLineLength);
    std::size_t end = std::min(next_special_byte(search, ref.start), ref.start + room);
    return std::string_view(text.bytes.data() + ref.start, end - ref.start);
  }
  const char* at = text.side.data() + (ref.start - text.bytes.size());
  const void* feed = std::memchr(at, '\n', kMaxLineLength + 1);
  return std::string_view(at, static_cast<std::size_t>(static_cast<const char*>(feed) - at));
}

TextAddress address_of(const InfText& text, const char* at) {
  const char* bytes = text.bytes.data();
  if (at >= bytes && at <= bytes + text.bytes.size()) return static_cast<TextAddress>(at - bytes);
  return static_cast<TextAddress>(text.bytes.size() +
                                  static_cast<std::size_t>(at - text.side.data()));
}

LineScan start_line_scan(InfText& text) {
  LineScan scan;
  scan.text = &text;
  scan.end = text.bytes.size();
  scan.specials = {text.bytes.data(), text.bytes.size()};
  return scan;
}

bool next_content_line(LineScan& scan, std::string_view& content, LineRef& ref) {
  const char* data = scan.text->bytes.data();
  for (;;) {
    if (scan.in_pending && next_copied_piece(scan, content, ref)) return true;
    if (scan.piece_left > 0 && next_piece_in_place(scan, content, ref)) return true;
    if (scan.position >= scan.end) return false;
    // The common line: characters, perhaps NULs, then LF, CR LF or the end of the text.
    const std::size_t start = scan.position;
    std::size_t at = std::min(next_special_byte(scan.specials, start), scan.end);
    // Most lines end in LF or CR LF within one read, before the text's end: told first.
    if (at - start <= kLongestInPlace && at + 1 < scan.end &&
        (data[at] == '\n' || (data[at] == '\r' && data[at + 1] == '\n'))) {
      scan.position = at + (data[at] == '\n' ? 1 : 2);
      ++scan.line_number;
      std::string_view rest = skip_white(std::string_view(data + start, at - start));
      if (rest.empty() || rest.front() == ';') continue;  // blank or a comment
      content = rest;
      ref = {static_cast<TextAddress>(rest.data() - data), scan.line_number};
      return true;
    }
    std::size_t text_end = std::string_view::npos;  // where a NUL cuts the line's text
    while (at < scan.end && data[at] == '\0') {
      text_end = std::min(text_end, at);
      at = std::min(next_special_byte(scan.specials, at + 1), scan.end);
    }
    if (at < scan.end && data[at] == '\x1a') scan.end = at;
    std::size_t next = scan.end;
    bool without_cr = true;  // but perhaps for the CR of a CR LF
    if (at < scan.end && data[at] == '\n') {
      next = at + 1;
    } else if (at < scan.end) {  // a CR
      without_cr = at + 1 < scan.end && data[at + 1] == '\n';
      next = at + 2;
    }
    if (!without_cr) {
      // A CR inside the line: copy it without its CRs, and cut that into pieces.
      copy_physical_line(scan, start);
      continue;
    }
    scan.position = next;
    if (at - start > kLongestInPlace) {
      // Too long for one read: its pieces are read where they stand.
      scan.piece_at = start;
      scan.line_end = at;
      scan.piece_left = at - start + (at < scan.end ? 1 : 0);
      continue;
    }
    ++scan.line_number;
    std::string_view line(data + start, std::min(text_end, at) - start);
    std::string_view rest = skip_white(line);
    if (rest.empty() || rest.front() == ';') continue;  // blank or a comment, whitespace skipped
    content = rest;
    ref = {static_cast<TextAddress>(rest.data() - data), scan.line_number};
    return true;
  }
}

}  // namespace drvlist
