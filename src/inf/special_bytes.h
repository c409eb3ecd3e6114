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

// A search that moves forward through one text. It keeps the masks of a chunk of 32 blocks of
// 64 bytes (blocks at multiples of 64 from the text's start), made in one call, so that
// finding the next special byte of a short line costs a few instructions and each block is
// read once.
struct SpecialBytes {
  static constexpr std::size_t kBlocks = 32;
  static constexpr std::size_t kChunk = 64 * kBlocks;

  const char* data = nullptr;
  std::size_t size = 0;
  // Where the chunk `masks` are for starts. None yet: so far back that no position is in it.
  std::size_t chunk = SIZE_MAX - kChunk;
  std::uint64_t masks[kBlocks] = {};  // past the text's end: no special bytes
};

// The position of the first special byte at or after `from` (at most size), or size.
std::size_t next_special_byte(SpecialBytes& search, std::size_t from);

// Makes the masks of the chunk that holds `from`, which is before the text's end.
void load_special_chunk(SpecialBytes& search, std::size_t from);

inline std::size_t next_special_byte(SpecialBytes& search, std::size_t from) {
  for (;;) {
    // Before the chunk, the unsigned offset wraps past its end too.
    const std::size_t offset = from - search.chunk;
    if (offset < SpecialBytes::kChunk) {
      std::size_t block = offset / 64;
      const std::uint64_t ahead = search.masks[block] >> (offset % 64);
      if (ahead != 0) return from + static_cast<std::size_t>(__builtin_ctzll(ahead));
      for (++block; block < SpecialBytes::kBlocks; ++block) {
        if (const std::uint64_t mask = search.masks[block]) {
          return search.chunk + 64 * block + static_cast<std::size_t>(__builtin_ctzll(mask));
        }
      }
      from = search.chunk + SpecialBytes::kChunk;
    }
    if (from >= search.size) return search.size;
    load_special_chunk(search, from);
  }
}

}  // namespace drvlist
