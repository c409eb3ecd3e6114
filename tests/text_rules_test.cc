#include "inf/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drvlist {
namespace {

// The lines a file's bytes read as, after the DOS input rules, with their numbers implied by
// position (line n is element n - 1).
std::vector<std::string> lines_of(std::string bytes) {
  bytes.resize(apply_dos_input_rules(bytes));
  LineCursor cursor{bytes};
  std::vector<std::string> lines;
  std::string_view line;
  while (read_line(cursor, line)) {
    lines.emplace_back(line);
    EXPECT_EQ(cursor.line_number, lines.size());
  }
  return lines;
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

struct LinesCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(ReadLine, CutsBytesIntoLinesAsADosTextStreamWould) {
  const std::string a511 = repeat('a', 511);
  const std::vector<LinesCase> cases = {
      {"empty file", "", {}},
      {"last line without a line feed", "one\ntwo", {"one", "two"}},
      {"CR LF line ends", "one\r\ntwo\r\n", {"one", "two"}},
      {"CR mid-line joins both sides", "ab\rcd\n", {"abcd"}},
      {"CR bytes only", "\r\r\r", {}},
      {"Ctrl-Z ends the file", "one\ntwo\x1Athree\n", {"one", "two"}},
      {"Ctrl-Z first", "\x1Aone\n", {}},
      {"NUL ends the line's text only", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
      {"510 characters", repeat('a', 510) + "\n", {repeat('a', 510)}},
      {"511 characters and the line feed", a511 + "\n", {a511, ""}},
      {"511 characters at the end", a511, {a511}},
      {"512 characters", a511 + "b\n", {a511, "b"}},
      {"600 characters", repeat('a', 600) + "\n", {a511, repeat('a', 89)}},
      {"1022 characters", repeat('a', 1022) + "\nx", {a511, a511, "", "x"}},
      {"CRs do not count towards 511", a511 + "\r\n", {a511, ""}},
      {"NUL does not shorten the piece",
       std::string("\0", 1) + repeat('a', 520) + "\n",
       {"", repeat('a', 10)}},
  };
  for (const LinesCase& c : cases) {
    EXPECT_EQ(lines_of(c.bytes), c.lines) << c.what;
  }
}

TEST(TextRules, BlankAndCommentLines) {
  const struct {
    std::string line;
    int expected;
  } cases[] = {
      {"", 1},    {" \t\v\f", 1},   {";comment", 1}, {"   \t; indented", 1},
      {"a;b", 0}, {"[Strings]", 0}, {"\xA0", 0},     {" x", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_blank_or_comment(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(TextRules, WhitespaceIsTheSixDosBytes) {
  EXPECT_EQ(skip_white(" \t\n\v\f\rx "), "x ");
  EXPECT_EQ(skip_white("   "), "");
  EXPECT_EQ(skip_white("\xA0x"), "\xA0x");
  EXPECT_EQ(trim_white_end("x \t\r"), "x");
  for (int byte = 0; byte < 256; ++byte) {
    const bool white = byte == ' ' || (byte >= '\t' && byte <= '\r');
    EXPECT_EQ(is_white(static_cast<char>(byte)), white) << byte;
  }
}

// The search takes sixteen bytes, then the view's last sixteen at once (or, in shorter views,
// eight, then one at a time): every length, start and place of the byte, with bytes that differ
// from it by one bit around it, and one just past the view.
TEST(TextRules, FindByteFindsTheFirstInTheViewWhateverItsPlace) {
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {  // at == size: not there
      std::string bytes(size + 1, '\xD5');
      bytes[size] = 'U';  // past the view
      if (at < size) bytes[at] = 'U';
      if (at + 5 < size) bytes[at + 5] = 'U';  // a later one
      std::string_view view(bytes.data(), size);
      for (std::size_t from = 0; from <= size; from += 3) {
        std::size_t expected = view.find('U', from);
        EXPECT_EQ(find_byte(view, 'U', from), expected)
            << "size " << size << ", at " << at << ", from " << from;
      }
    }
  }
  EXPECT_EQ(find_byte(std::string_view("\x80\xFF\x7F"), '\xFF', 0), 1u);
}

TEST(ReadContentLine, PassesOverBlankAndCommentLinesButCountsThem) {
  std::string text = "\n ; note\n\t[Strings] ; tail\n";
  LineCursor cursor{text};
  std::string_view content;
  ASSERT_TRUE(read_content_line(cursor, content));
  EXPECT_EQ(content, "[Strings] ; tail");
  EXPECT_EQ(cursor.line_number, 3u);
  EXPECT_FALSE(read_content_line(cursor, content));
}

}  // namespace
}  // namespace drvlist
