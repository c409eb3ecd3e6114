// Finding the bytes that the DOS text rules act on: LF, CR, NUL and Ctrl-Z.
//
// The whole text goes through this search once, 64 bytes at a time: special_byte_mask gives
// one bit per byte, with SSE2 on every x86-64 CPU or AVX2 where the CPU reports it (chosen
// once, at start-up), NEON on every aarch64 CPU, and a plain loop elsewhere. Every version
// gives the plain loop's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drvlist {

// The bytes the search stops at.
inline bool is_special_byte(char c) {
  return c == '\n' || c == '\r' || c == '\0' || c == '\x1a';
}

// Bit i is set when block[i] is special; the block has 64 readable bytes.
std::uint64_t special_byte_mask(const char* block);

// The same, one byte at a time: what the tests hold the wide versions to.
std::uint64_t special_byte_mask_plain(const char* block);

// Every version this CPU can run, the plain one first, for the tests.
using SpecialByteMask = std::uint64_t (*)(const char* block);
std::vector<SpecialByteMask> special_byte_mask_versions();

// The position of the first LF, CR, NUL or Ctrl-Z in data[0..size), or size when none.
std::size_t find_special_byte(const char* data, std::size_t size);

// A search that moves forward through one text and keeps the mask of the 64 bytes it is in
// (blocks at multiples of 64 from the text's start), so that each block is read once and
// finding the next special byte of a short line costs a few instructions.
struct SpecialBytes {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t block = SIZE_MAX;  // the start of the 64 bytes `mask` is for; none yet
  std::uint64_t mask = 0;
};

// The position of the first special byte at or after `from` (at most size), or size.
std::size_t next_special_byte(SpecialBytes& search, std::size_t from);

// The part of next_special_byte that loads further blocks.
std::size_t next_special_byte_in_blocks(SpecialBytes& search, std::size_t from);

inline std::size_t next_special_byte(SpecialBytes& search, std::size_t from) {
  if ((from & ~std::size_t{63}) == search.block) {
    std::uint64_t ahead = search.mask >> (from & 63);
    if (ahead != 0) return from + static_cast<std::size_t>(__builtin_ctzll(ahead));
  }
  return next_special_byte_in_blocks(search, from);
}

}  // namespace drvlist
