#include "inf/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drvlist {
namespace {

using namespace std::string_literals;

std::string decoded(const std::string& units, bool big_endian) {
  std::string out(utf8_room_for_utf16(units.size()), '\0');
  out.resize(decode_utf16(units, big_endian, out.data()));
  return out;
}

TEST(Utf16, DecodesToUtf8AndReplacesWhatIsNotText) {
  const struct {
    const char* what;
    std::string le;  // the units little-endian; the big-endian case swaps each pair
    std::string utf8;
  } cases[] = {
      {"ASCII, CR and NUL", "A\0\r\0\0\0"s, "A\r\0"s},
      {"two and three bytes", "\xE9\x00\xAC\x20"s, "\xC3\xA9\xE2\x82\xAC"s},
      {"a surrogate pair", "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"s},
      {"a high surrogate at the end", "A\0\x3D\xD8"s, "A\xEF\xBF\xBD"s},
      {"a low surrogate alone",
       "\x00\xDE"
       "B\0"s,
       "\xEF\xBF\xBD"
       "B"s},
      {"two high surrogates", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"s},
      {"an odd last byte", "A\0Z"s, "A\xEF\xBF\xBD"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decoded(c.le, false), c.utf8) << c.what;
    std::string be = c.le;
    for (std::size_t i = 0; i + 1 < be.size(); i += 2)
      std::swap(be[i], be[i + 1]);
    EXPECT_EQ(decoded(be, true), c.utf8) << c.what;
  }
}

// Runs of ASCII broken at every place by units that are not (two- and three-byte ones, pairs,
// lone surrogates), at every length and start: the fast decoding, 32, sixteen or eight units at
// a time, says what the plain one says.
TEST(Utf16, ManyUnitsAtATimeDecodeAsOneAtATime) {
  const std::string others[] = {"\xE9\x00"s, "\xAC\x20"s, "\x3D\xD8\x00\xDE"s, "\x3D\xD8"s,
                                "\x00\xDE"s, "\x80\x00"s, "\x00\x01"s};
  for (bool big_endian : {false, true}) {
    for (const std::string& other : others) {
      for (std::size_t before = 0; before < 36; ++before) {
        // ASCII that differs from unit to unit, so that a unit out of its place shows.
        std::string le;
        for (std::size_t i = 0; i < before; ++i)
          le += {static_cast<char>('A' + i % 26), '\0'};
        le += other;
        for (std::size_t i = 0; i < 70; ++i)
          le += {static_cast<char>('a' + i % 26), '\0'};
        for (std::size_t cut = 0; cut <= le.size(); ++cut) {
          std::string units = le.substr(0, cut);
          if (big_endian) {
            for (std::size_t i = 0; i + 1 < units.size(); i += 2)
              std::swap(units[i], units[i + 1]);
          }
          std::string plain(utf8_room_for_utf16(units.size()), '\0');
          plain.resize(decode_utf16_plain(units, big_endian, plain.data()));
          ASSERT_EQ(decoded(units, big_endian), plain) << before << " " << cut << " " << big_endian;
        }
      }
    }
  }
}

TEST(Encoding, TheMarkDecidesAndIsSkipped) {
  EXPECT_EQ(detect_encoding("\xFF\xFE"
                            "A"),
            InfEncoding::utf16_le);
  EXPECT_EQ(detect_encoding("\xFE\xFF"), InfEncoding::utf16_be);
  EXPECT_EQ(detect_encoding("\xEF\xBB\xBF[V]"), InfEncoding::utf8_bom);
  EXPECT_EQ(detect_encoding("\xEF\xBB"), InfEncoding::bytes);
  EXPECT_EQ(detect_encoding(""), InfEncoding::bytes);
  EXPECT_EQ(mark_length(InfEncoding::utf8_bom), 3u);
  EXPECT_EQ(mark_length(InfEncoding::utf16_be), 2u);
  EXPECT_EQ(mark_length(InfEncoding::bytes), 0u);
}

}  // namespace
}  // namespace drvlist
