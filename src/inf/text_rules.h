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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace drvlist {

// Line numbers count reads over the whole file; 32 bits hold any file the tool accepts.
using LineNumber = std::uint32_t;

// The most characters one read of an INF line returns.
inline constexpr std::size_t kMaxLineLength = 511;

// The hot helpers are defined inline below: every pass over the text runs them per line.
bool is_white(char c);

// The text from its first character that is not whitespace; empty when there is none.
std::string_view skip_white(std::string_view text);

// The text without its trailing whitespace.
std::string_view trim_white_end(std::string_view text);

// The position of the first `c` at or after `from`, or npos.
std::size_t find_byte(std::string_view text, char c, std::size_t from = 0);

// Whether two short texts (keys, driver and section names) are the same bytes: from 4 to 16
// bytes they are compared as words, without a library call.
bool same_bytes(std::string_view a, std::string_view b);

// Whether the text holds `c` at or after `from` (at most its size): for the short tail of a
// line, where a search would cost more than the bytes it looks at.
bool holds_byte(std::string_view text, char c, std::size_t from);

// 1 when the line is blank or a comment (rule 6), else 0.
int is_blank_or_comment(std::string_view line);

// Applies rule 1 in place: drops everything from the first Ctrl-Z on, then every CR.
// Returns the length of what is left at the front of `bytes`. The conversion applies the
// rules as it reads (inf/line_scan.h); this plain form is what the tests hold that to.
std::size_t apply_dos_input_rules(std::span<char> bytes);

// A position in text that has been through apply_dos_input_rules.
struct LineCursor {
  std::string_view text;
  std::size_t position = 0;
  LineNumber line_number = 0;  // of the line last read; 0 before the first
  // Where the next NUL at or after an earlier position stands; npos until first searched.
  std::size_t next_nul = std::string_view::npos;
};

// Reads the next line (rules 2 to 4) into `line`, a view into the cursor's text, and counts
// it. Returns false, leaving `line` alone, when the text is used up.
bool read_line(LineCursor& cursor, std::string_view& line);

// Reads lines until one is not blank or a comment and gives it from its first non-whitespace
// character. Returns false at the end of the text.
bool read_content_line(LineCursor& cursor, std::string_view& content);

inline bool is_white(char c) {
  // One test of a bit in a word that marks HT to CR and the space.
  constexpr std::uint64_t kWhite = (std::uint64_t{1} << ' ') | (std::uint64_t{0x1F} << '\t');
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' && ((kWhite >> byte) & 1) != 0;
}

inline std::string_view skip_white(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_white(text[i]))
    ++i;
  return std::string_view(text.data() + i, text.size() - i);
}

inline std::string_view trim_white_end(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && is_white(text[n - 1]))
    --n;
  return std::string_view(text.data(), n);
}

[[gnu::always_inline]] inline bool holds_byte(std::string_view text, char c, std::size_t from) {
  const std::size_t left = text.size() - from;
#if defined(__SSE2__)
  // The last sixteen bytes of the text at once, and the sixteen from `from` when more are left:
  // loads that stay within the text.
  if (text.size() >= 16 && left <= 32) {
    const __m128i wanted = _mm_set1_epi8(c);
    const __m128i back =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + text.size() - 16));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(back, wanted)));
    if (left <= 16) return (hits >> (16 - left)) != 0;
    const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    return (hits | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(front, wanted)))) != 0;
  }
#endif
  return left != 0 && std::memchr(text.data() + from, c, left) != nullptr;
}

// Whether the `n` bytes at a and b, at least a word's worth, are the same: their first and
// last words, which may overlap.
template <typename Word>
bool same_words(const char* a, const char* b, std::size_t n) {
  Word a1, a2, b1, b2;
  std::memcpy(&a1, a, sizeof(Word));
  std::memcpy(&b1, b, sizeof(Word));
  std::memcpy(&a2, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b2, b + n - sizeof(Word), sizeof(Word));
  return ((a1 ^ b1) | (a2 ^ b2)) == 0;
}

[[gnu::always_inline]] inline bool same_bytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 16) return same_words<std::uint64_t>(a.data(), b.data(), n);
  if (n >= 4 && n < 8) return same_words<std::uint32_t>(a.data(), b.data(), n);
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

[[gnu::always_inline]] inline std::size_t find_byte(std::string_view text, char c,
                                                    std::size_t from) {
  // Sixteen bytes at a time where the CPU compares them at once, within the view: the
  // distances within one line are too short for a library call to pay. The last sixteen are
  // read where the view ends, overlapping the bytes before, with those before `from` masked
  // off, so that no byte loop finishes the search. Always in line: a call would cost about
  // as much as the search.
#if defined(__SSE2__)
  if (text.size() >= 16) {
    const __m128i wanted = _mm_set1_epi8(c);
    for (; from + 16 <= text.size(); from += 16) {
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
      if (unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))) {
        return from + static_cast<std::size_t>(std::countr_zero(hits));
      }
    }
    if (from >= text.size()) return std::string_view::npos;
    const std::size_t back = text.size() - 16;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + back));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
    hits &= ~0u << (from - back);
    if (hits == 0) return std::string_view::npos;
    return back + static_cast<std::size_t>(std::countr_zero(hits));
  }
#elif defined(__aarch64__)
  if (text.size() >= 16) {
    // No movemask: narrowing each 16-bit lane by 4 leaves four bits for each byte.
    const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(c));
    auto nibbles_at = [&](std::size_t at) {
      uint8x16_t hits =
          vceqq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(text.data() + at)), wanted);
      return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(hits), 4)), 0);
    };
    for (; from + 16 <= text.size(); from += 16) {
      if (std::uint64_t nibbles = nibbles_at(from)) {
        return from + static_cast<std::size_t>(std::countr_zero(nibbles) / 4);
      }
    }
    if (from >= text.size()) return std::string_view::npos;
    const std::size_t back = text.size() - 16;
    std::uint64_t nibbles = nibbles_at(back) & (~std::uint64_t{0} << (4 * (from - back)));
    if (nibbles == 0) return std::string_view::npos;
    return back + static_cast<std::size_t>(std::countr_zero(nibbles) / 4);
  }
#endif
  // A byte equals c where (word ^ pattern) has a zero byte; the lowest such flag marks the
  // first (later flags may be false, never earlier ones).
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const std::uint64_t pattern = kOnes * static_cast<unsigned char>(c);
    for (; from + 8 <= text.size(); from += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + from, 8);
      word ^= pattern;
      if (std::uint64_t zero = (word - kOnes) & ~word & kHighs) {
        return from + static_cast<std::size_t>(std::countr_zero(zero) / 8);
      }
    }
  }
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == c) return at;
  }
  return std::string_view::npos;
}

inline int is_blank_or_comment(std::string_view line) {
  std::string_view rest = skip_white(line);
  return rest.empty() || rest.front() == ';' ? 1 : 0;
}

// The position of the first NUL at or after the cursor's position; the text's size if none.
std::size_t find_next_nul(LineCursor& cursor);

inline bool read_line(LineCursor& cursor, std::string_view& line) {
  const std::size_t position = cursor.position;
  if (position >= cursor.text.size()) return false;
  const char* start = cursor.text.data() + position;
  std::size_t taken = cursor.text.size() - position;
  if (taken > kMaxLineLength) taken = kMaxLineLength;
  std::size_t length = taken;
  if (const void* feed = std::memchr(start, '\n', taken)) {
    length = static_cast<std::size_t>(static_cast<const char*>(feed) - start);
    taken = length + 1;
  }
  if (cursor.next_nul == std::string_view::npos || cursor.next_nul < position) {
    cursor.next_nul = find_next_nul(cursor);
  }
  if (cursor.next_nul < position + length) length = cursor.next_nul - position;
  cursor.position = position + taken;
  ++cursor.line_number;
  line = std::string_view(start, length);
  return true;
}

inline bool read_content_line(LineCursor& cursor, std::string_view& content) {
  std::string_view line;
  while (read_line(cursor, line)) {
    std::string_view rest = skip_white(line);
    if (is_blank_or_comment(rest) == 0) {
      content = rest;
      return true;
    }
  }
  return false;
}

}  // namespace drvlist
