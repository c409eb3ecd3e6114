#include "inf/encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace drvlist {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

char* put_utf8(char32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code >> 6));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code >> 12));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code >> 18));
    *out++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

InfEncoding detect_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE")) return InfEncoding::utf16_le;
  if (bytes.starts_with("\xFE\xFF")) return InfEncoding::utf16_be;
  if (bytes.starts_with("\xEF\xBB\xBF")) return InfEncoding::utf8_bom;
  return InfEncoding::bytes;
}

std::size_t mark_length(InfEncoding encoding) {
  switch (encoding) {
    case InfEncoding::utf8_bom:
      return 3;
    case InfEncoding::utf16_le:
    case InfEncoding::utf16_be:
      return 2;
    case InfEncoding::bytes:
      break;
  }
  return 0;
}

std::size_t utf8_room_for_utf16(std::size_t units_bytes) {
  // A unit of two bytes gives at most three; a surrogate pair of four gives four; an odd
  // last byte gives the three of U+FFFD.
  return units_bytes / 2 * 3 + 3;
}

namespace {

struct Utf16Units {
  const unsigned char* bytes;
  std::size_t count;
  bool big_endian;
  char32_t at(std::size_t i) const {
    unsigned first = bytes[2 * i];
    unsigned second = bytes[2 * i + 1];
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  }
};

Utf16Units units_of(std::string_view units, bool big_endian) {
  return {reinterpret_cast<const unsigned char*>(units.data()), units.size() / 2, big_endian};
}

// Decodes the unit at i (with the next one when they are a surrogate pair) and moves i past.
char* decode_one(const Utf16Units& units, std::size_t& i, char* out) {
  char32_t unit = units.at(i);
  char32_t code = unit;
  if (is_high_surrogate(unit) && i + 1 < units.count && is_low_surrogate(units.at(i + 1))) {
    code = 0x10000 + ((unit - 0xD800) << 10) + (units.at(i + 1) - 0xDC00);
    ++i;
  } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
    code = kReplacement;
  }
  ++i;
  return put_utf8(code, out);
}

#if defined(__SSE2__)
// Sixteen units at `at` that are all ASCII, written out as their sixteen low bytes; false,
// with nothing written, when one is not. As 16-bit lanes an ASCII unit is below 0x80, or
// in big-endian text below 0x8000 with no bit in its low byte.
bool put_sixteen_ascii(const char* at, bool big_endian, char* out) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(big_endian ? 0x80FF : 0xFF80));
  const __m128i outside = _mm_and_si128(_mm_or_si128(first, second), not_ascii);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) != 0xFFFF) return false;
  const __m128i packed = big_endian
                             ? _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8))
                             : _mm_packus_epi16(first, second);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  return true;
}
#elif defined(__aarch64__)
// The same with NEON: the 32 bytes are loaded as their even and their odd bytes apart, which
// are the units' low and high bytes in text order whatever the machine's own. ASCII units have
// no high byte and no top bit in their low one.
bool put_sixteen_ascii(const char* at, bool big_endian, char* out) {
  const uint8x16x2_t bytes = vld2q_u8(reinterpret_cast<const std::uint8_t*>(at));
  const uint8x16_t low = big_endian ? bytes.val[1] : bytes.val[0];
  const uint8x16_t high = big_endian ? bytes.val[0] : bytes.val[1];
  if (vmaxvq_u8(vorrq_u8(high, vandq_u8(low, vdupq_n_u8(0x80)))) != 0) return false;
  vst1q_u8(reinterpret_cast<std::uint8_t*>(out), low);
  return true;
}
#endif

#if defined(__x86_64__)
// Blocks of 32 units from `at` that are all ASCII, as many as stand one after another within
// `units`, written out as their low bytes: the number of units written, a multiple of 32. With
// AVX2, where the CPU has it; put_sixteen_ascii is the same step, sixteen units wide.
__attribute__((target("avx2"))) std::size_t put_ascii_blocks_avx2(const char* at, std::size_t units,
                                                                  bool big_endian, char* out) {
  const __m256i not_ascii = _mm256_set1_epi16(static_cast<short>(big_endian ? 0x80FF : 0xFF80));
  std::size_t done = 0;
  for (; done + 32 <= units; done += 32) {
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * done));
    const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 2 * done + 32));
    if (!_mm256_testz_si256(_mm256_or_si256(first, second), not_ascii)) break;
    const __m256i packed =
        big_endian ? _mm256_packus_epi16(_mm256_srli_epi16(first, 8), _mm256_srli_epi16(second, 8))
                   : _mm256_packus_epi16(first, second);
    // Packing works within each half: the first's units 0-7, the second's 0-7, the first's
    // 8-15, the second's 8-15. The middle two quarters change places.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done),
                        _mm256_permute4x64_epi64(packed, 0xD8));
  }
  return done;
}

using AsciiBlocks = std::size_t (*)(const char* at, std::size_t units, bool big_endian, char* out);

AsciiBlocks choose_ascii_blocks() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? put_ascii_blocks_avx2 : nullptr;
}

const AsciiBlocks kAsciiBlocks = choose_ascii_blocks();
#endif

char* finish(std::string_view units, char* out) {
  return units.size() % 2 != 0 ? put_utf8(kReplacement, out) : out;
}

}  // namespace

std::size_t decode_utf16_plain(std::string_view text, bool big_endian, char* out) {
  const Utf16Units units = units_of(text, big_endian);
  char* const start = out;
  for (std::size_t i = 0; i < units.count;)
    out = decode_one(units, i, out);
  return static_cast<std::size_t>(finish(text, out) - start);
}

std::size_t decode_utf16(std::string_view text, bool big_endian, char* out) {
  const Utf16Units units = units_of(text, big_endian);
  // Sixteen bytes are eight ASCII units when every high byte is zero and no low byte has its
  // top bit. Which bits of a word are the high bytes depends on the text's byte order and on
  // the machine's, so the mask is made for both.
  const bool native_little = std::endian::native == std::endian::little;
  const std::uint64_t odd_bytes = native_little ? 0xFF00FF00FF00FF00ull : 0x00FF00FF00FF00FFull;
  const std::uint64_t high_bytes = big_endian ? ~odd_bytes : odd_bytes;
  const std::uint64_t not_ascii = high_bytes | 0x8080808080808080ull;
  const std::size_t low = big_endian ? 1 : 0;
  char* const start = out;
  std::size_t i = 0;
  [[maybe_unused]] std::size_t blocks_from = 0;  // where a run of 32-unit blocks may start
  while (i + 8 <= units.count) {
#if defined(__x86_64__)
    if (kAsciiBlocks != nullptr && i >= blocks_from && i + 32 <= units.count) {
      const std::size_t done = kAsciiBlocks(text.data() + 2 * i, units.count - i, big_endian, out);
      out += done;
      i += done;
      blocks_from = i + 32;  // the block at i is not all ASCII, or the text ends within it
      if (done != 0) continue;
    }
#endif
#if defined(__SSE2__) || defined(__aarch64__)
    if (i + 16 <= units.count && put_sixteen_ascii(text.data() + 2 * i, big_endian, out)) {
      out += 16;
      i += 16;
      continue;
    }
#endif
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, text.data() + 2 * i, 8);
    std::memcpy(&second, text.data() + 2 * i + 8, 8);
    if (((first | second) & not_ascii) == 0) {
      for (std::size_t k = 0; k < 8; ++k)
        out[k] = text[2 * (i + k) + low];
      out += 8;
      i += 8;
      continue;
    }
    for (const std::size_t end = i + 8; i < end;)
      out = decode_one(units, i, out);
  }
  while (i < units.count)
    out = decode_one(units, i, out);
  return static_cast<std::size_t>(finish(text, out) - start);
}

}  // namespace drvlist
