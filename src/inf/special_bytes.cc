#include "inf/special_bytes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace drvlist {

std::uint64_t special_byte_mask_plain(const char* block) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 64; ++i) {
    if (is_special_byte(block[i])) mask |= std::uint64_t{1} << i;
  }
  return mask;
}

namespace {

// The masks of `blocks` whole blocks one after another, each 64 bytes on.
using SpecialByteMasks = void (*)(const char* data, std::size_t blocks, std::uint64_t* masks);

template <SpecialByteMask mask_of>
void masks_of_blocks(const char* data, std::size_t blocks, std::uint64_t* masks) {
  for (std::size_t i = 0; i < blocks; ++i)
    masks[i] = mask_of(data + 64 * i);
}

#if defined(__x86_64__)

std::uint64_t special_byte_mask_sse2(const char* block) {
  std::uint64_t mask = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))),
                                _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\x1a'))));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
  }
  return mask;
}

// One shuffle looks each byte up by its low four bits in a table that holds NUL, LF and CR at
// theirs and 0x80 elsewhere: a byte equals what it finds only when it is one of the three (a
// byte with its top bit set finds 0). Ctrl-Z shares LF's low bits and is compared on its own.
__attribute__((target("avx2"))) std::uint64_t special_byte_mask_avx2(const char* block) {
  const __m256i by_low_bits =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0x00, -128, -128, -128, -128, -128, -128, -128,
                                                -128, -128, 0x0A, -128, -128, 0x0D, -128, -128));
  std::uint64_t mask = 0;
  for (int i = 0; i < 2; ++i) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
    __m256i hits =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(by_low_bits, bytes), bytes),
                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\x1a')));
    mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(hits)))
            << (32 * i);
  }
  return mask;
}

__attribute__((target("avx2"))) void special_byte_masks_avx2(const char* data, std::size_t blocks,
                                                             std::uint64_t* masks) {
  for (std::size_t i = 0; i < blocks; ++i)
    masks[i] = special_byte_mask_avx2(data + 64 * i);
}

SpecialByteMask choose_mask_function() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? special_byte_mask_avx2 : special_byte_mask_sse2;
}

SpecialByteMasks choose_masks_function() {
  return __builtin_cpu_supports("avx2") ? special_byte_masks_avx2
                                        : masks_of_blocks<special_byte_mask_sse2>;
}

#elif defined(__aarch64__)

// NEON has no movemask: each hit (0xFF) keeps its byte's weight within its half (1, 2, ...,
// 128), and three rounds of pairwise adds sum every eight weights into one byte of the mask.
std::uint64_t special_byte_mask_neon(const char* block) {
  static const std::uint8_t kWeights[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                            1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t weights = vld1q_u8(kWeights);
  uint8x16_t weighted[4];
  for (int i = 0; i < 4; ++i) {
    uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(block) + 16 * i);
    uint8x16_t hits =
        vorrq_u8(vorrq_u8(vceqq_u8(bytes, vdupq_n_u8('\n')), vceqq_u8(bytes, vdupq_n_u8('\r'))),
                 vorrq_u8(vceqzq_u8(bytes), vceqq_u8(bytes, vdupq_n_u8(0x1a))));
    weighted[i] = vandq_u8(hits, weights);
  }
  uint8x16_t sums =
      vpaddq_u8(vpaddq_u8(weighted[0], weighted[1]), vpaddq_u8(weighted[2], weighted[3]));
  sums = vpaddq_u8(sums, sums);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0);
}

SpecialByteMask choose_mask_function() {
  return special_byte_mask_neon;
}

SpecialByteMasks choose_masks_function() {
  return masks_of_blocks<special_byte_mask_neon>;
}

#else

SpecialByteMask choose_mask_function() {
  return special_byte_mask_plain;
}

SpecialByteMasks choose_masks_function() {
  return masks_of_blocks<special_byte_mask_plain>;
}

#endif

// Chosen once, before main, so that a call costs no check.
const SpecialByteMask mask_function = choose_mask_function();
const SpecialByteMasks masks_function = choose_masks_function();

// The mask of the 64 bytes from `start`; bytes past the end count as not special.
std::uint64_t mask_at(const char* data, std::size_t size, std::size_t start) {
  if (size - start >= 64) return mask_function(data + start);
  char block[64];
  std::memset(block, ' ', sizeof block);
  std::memcpy(block, data + start, size - start);
  return mask_function(block);
}

}  // namespace

std::vector<SpecialByteMask> special_byte_mask_versions() {
  std::vector<SpecialByteMask> versions = {special_byte_mask_plain};
#if defined(__x86_64__)
  versions.push_back(special_byte_mask_sse2);
  if (__builtin_cpu_supports("avx2")) versions.push_back(special_byte_mask_avx2);
#elif defined(__aarch64__)
  versions.push_back(special_byte_mask_neon);
#endif
  return versions;
}

std::uint64_t special_byte_mask(const char* block) {
  return mask_function(block);
}

void load_special_chunk(SpecialBytes& search, std::size_t from) {
  search.chunk = from & ~std::size_t{63};
  const std::size_t left = search.size - search.chunk;
  const std::size_t whole = std::min(left / 64, SpecialBytes::kBlocks);
  masks_function(search.data + search.chunk, whole, search.masks);
  for (std::size_t block = whole; block < SpecialBytes::kBlocks; ++block) {
    const std::size_t start = search.chunk + 64 * block;
    search.masks[block] = start < search.size ? mask_at(search.data, search.size, start) : 0;
  }
}

std::size_t find_special_byte(const char* data, std::size_t size) {
  for (std::size_t start = 0; start < size; start += 64) {
    if (std::uint64_t mask = mask_at(data, size, start))
      return start + static_cast<std::size_t>(__builtin_ctzll(mask));
  }
  return size;
}

}  // namespace drvlist
