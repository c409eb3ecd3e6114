// The byte-order marks an INF file may begin with, and UTF-16 decoding.
//
// FF FE starts UTF-16 little-endian text, FE FF UTF-16 big-endian text: such text is decoded
// to UTF-8 before any other rule applies, an unpaired surrogate (or a last odd byte) becoming
// U+FFFD. EF BB BF starts UTF-8 text and is skipped. Any other file is read byte for byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace drvlist {

enum class InfEncoding { bytes, utf8_bom, utf16_le, utf16_be };

InfEncoding detect_encoding(std::string_view bytes);

// The number of bytes of the mark that starts text of this encoding.
std::size_t mark_length(InfEncoding encoding);

// The most UTF-8 bytes that decode_utf16 writes for `units_bytes` bytes of UTF-16.
std::size_t utf8_room_for_utf16(std::size_t units_bytes);

// Decodes UTF-16 (after its mark) into `out`, which has utf8_room_for_utf16 bytes of room;
// returns the number of bytes written. Runs of eight ASCII units, nearly all of an INF file,
// are copied eight at a time.
std::size_t decode_utf16(std::string_view units, bool big_endian, char* out);

// The same, one unit at a time: what the tests hold decode_utf16 to.
std::size_t decode_utf16_plain(std::string_view units, bool big_endian, char* out);

}  // namespace drvlist
