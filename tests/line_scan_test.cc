// The one pass over the text against the plain rules: the wide search for special bytes
// against a byte loop, and the line scan against the DOS input rules applied to a copy.
#include "inf/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inf/special_bytes.h"

namespace drvlist {
namespace {

constexpr char kSpecials[] = {'\n', '\r', '\0', '\x1a'};

std::size_t plain_find(const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size && !is_special_byte(data[at]))
    ++at;
  return at;
}

// Bytes that are mostly ordinary, 128 to 255 included.
std::string ordinary_bytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, 'a');
  for (char& c : bytes) {
    do {
      c = static_cast<char>(random() & 0xFF);
    } while (is_special_byte(c));
  }
  return bytes;
}

TEST(SpecialBytes, EveryMaskVersionMarksEachSpecialByteAtEveryPositionAndAlignment) {
  std::mt19937 random(1);
  std::string buffer = ordinary_bytes(random, 64 + 64);
  for (SpecialByteMask mask : special_byte_mask_versions()) {
    for (std::size_t align = 0; align < 64; ++align) {
      const char* block = buffer.data() + align;
      EXPECT_EQ(mask(block), 0u) << align;
      for (std::size_t position = 0; position < 64; ++position) {
        for (char special : kSpecials) {
          char saved = buffer[align + position];
          buffer[align + position] = special;
          ASSERT_EQ(mask(block), std::uint64_t{1} << position)
              << "align " << align << " position " << position << " byte " << int(special);
          buffer[align + position] = saved;
        }
      }
    }
    for (int round = 0; round < 2000; ++round) {
      std::string block(64, 'a');
      for (char& c : block)
        c = random() % 8 == 0 ? kSpecials[random() % 4] : static_cast<char>(random() & 0xFF);
      ASSERT_EQ(mask(block.data()), special_byte_mask_plain(block.data())) << round;
    }
  }
}

TEST(SpecialBytes, FindAgreesWithALoopAtEveryLengthAlignmentAndPosition) {
  std::mt19937 random(2);
  std::string buffer = ordinary_bytes(random, 4096 + 64);
  for (std::size_t size = 0; size <= 4096; ++size) {
    const std::size_t align = size % 64;
    const char* data = buffer.data() + align;
    ASSERT_EQ(find_special_byte(data, size), size) << size;
    // A special byte at every position for the short lengths, at a few for the long ones.
    std::vector<std::size_t> positions;
    if (size <= 300) {
      for (std::size_t p = 0; p < size; ++p)
        positions.push_back(p);
    } else {
      positions = {0, 1, 31, 32, 63, 64, size / 2, size - 1, random() % size};
    }
    for (std::size_t position : positions) {
      char special = kSpecials[position % 4];
      char saved = buffer[align + position];
      buffer[align + position] = special;
      ASSERT_EQ(find_special_byte(data, size), position) << size << " " << position;
      buffer[align + position] = saved;
    }
  }
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = ordinary_bytes(random, random() % 600);
    for (int i = random() % 4; i > 0 && !bytes.empty(); --i)
      bytes[random() % bytes.size()] = kSpecials[random() % 4];
    std::size_t from = bytes.empty() ? 0 : random() % bytes.size();
    SpecialBytes search{bytes.data(), bytes.size()};
    std::size_t expected = from + plain_find(bytes.data() + from, bytes.size() - from);
    ASSERT_EQ(next_special_byte(search, from), expected) << round;
  }
}

// One search moving forward through a text of many chunks, as the line scan moves.
TEST(SpecialBytes, AMovingSearchFindsEveryOneInTurn) {
  std::mt19937 random(3);
  for (int round = 0; round < 20; ++round) {
    std::string bytes = ordinary_bytes(random, 20000 + random() % 200);
    for (int i = random() % 200; i > 0; --i)
      bytes[random() % bytes.size()] = kSpecials[random() % 4];
    SpecialBytes search{bytes.data(), bytes.size()};
    for (std::size_t from = 0; from <= bytes.size(); from += 1 + random() % 300) {
      std::size_t expected = from + plain_find(bytes.data() + from, bytes.size() - from);
      ASSERT_EQ(next_special_byte(search, from), expected) << round << " " << from;
    }
  }
}

struct ReadLine {
  std::string content;
  LineNumber number;
  bool operator==(const ReadLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ReadLine& line) {
  return out << line.number << " [" << line.content << "]";
}

// The content lines as the rules give them: DOS input rules on a copy, then line by line.
std::vector<ReadLine> reference_lines(std::string bytes) {
  bytes.resize(apply_dos_input_rules(bytes));
  LineCursor cursor{bytes};
  std::vector<ReadLine> lines;
  std::string_view content;
  while (read_content_line(cursor, content))
    lines.push_back({std::string(content), cursor.line_number});
  return lines;
}

// The lines a scan hands out, by next_line (`quick`) or by next_content_line alone.
std::vector<ReadLine> scanned_lines(const std::string& bytes, bool quick) {
  InfText text{bytes, {}};
  LineScan scan = start_line_scan(text);
  ScanPlace place = scan_place(scan);
  std::vector<ReadLine> lines;
  std::vector<LineRef> refs;
  std::string_view content;
  LineRef ref;
  while (quick ? next_line(scan, place, content, ref) : next_content_line(scan, content, ref)) {
    EXPECT_EQ(ref.number, quick ? place.line_number : scan.line_number);
    lines.push_back({std::string(content), ref.number});
    refs.push_back(ref);
  }
  // Every line is found again from its ref, after the scan, as it was handed out.
  for (std::size_t i = 0; i < refs.size(); ++i)
    EXPECT_EQ(line_text(text, refs[i]), lines[i].content) << i;
  return lines;
}

// The lines next_line hands out, which next_content_line hands out alike.
std::vector<ReadLine> scanned_lines(const std::string& bytes) {
  std::vector<ReadLine> lines = scanned_lines(bytes, true);
  EXPECT_EQ(lines, scanned_lines(bytes, false));
  return lines;
}

std::string generated_text(std::mt19937& random) {
  const std::vector<std::string> pieces = {"%Key%=Inst,PCI\\VEN_1234&DEV_0001",
                                           "Key = \"Card\"",
                                           "[Strings]",
                                           " ; comment",
                                           "  ",
                                           "\t x",
                                           "a",
                                           ""};
  std::string text;
  int lines = std::uniform_int_distribution<int>(0, 40)(random);
  for (int i = 0; i < lines; ++i) {
    std::string line = pieces[random() % pieces.size()];
    if (random() % 6 == 0) line.append(500 + random() % 1100, 'x');  // over one read
    for (int n = random() % 3; n > 0; --n) {                         // a CR, NUL or Ctrl-Z anywhere
      char special = random() % 5 == 0 ? '\x1a' : (random() % 2 ? '\r' : '\0');
      if (special == '\x1a' && random() % 4 != 0) special = '\r';
      line.insert(random() % (line.size() + 1), 1, special);
    }
    std::size_t ending = random() % 5;
    text += line;
    text += ending == 0 ? "\n" : ending == 1 ? "\r\n" : ending == 2 ? "\r\r\n" : "\n";
    if (random() % 30 == 0) text += std::string(511 - random() % 3, 'y') + "\n";
  }
  if (random() % 3 == 0 && !text.empty()) text.pop_back();  // no line feed at the end
  return text;
}

TEST(LineScan, AgreesWithTheRulesAppliedToACopy) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 4000; ++round) {
    std::string text = generated_text(random);
    ASSERT_EQ(scanned_lines(text), reference_lines(text)) << "round " << round;
  }
}

TEST(LineScan, LengthsAroundOneRead) {
  for (std::size_t length = 505; length <= 1030; ++length) {
    for (std::string ending : {"\n", "\r\n", ""}) {
      std::string text = "k" + std::string(length - 1, 'x') + ending + "next\n";
      ASSERT_EQ(scanned_lines(text), reference_lines(text)) << length << " " << ending.size();
    }
  }
}

TEST(LineScan, PiecesOfALongLineThatBeginWithWhitespace) {
  // The second and third pieces start after blanks, so they end short of 511 characters
  // at a cut that no special byte marks.
  for (std::size_t blanks = 1; blanks <= 3; ++blanks) {
    for (std::string ending : {"\n", "\r\n"}) {
      std::string piece = std::string(blanks, ' ') + std::string(511 - blanks, 'p');
      std::string text = std::string(511, 'k') + piece + piece + "tail" + ending + "next";
      ASSERT_EQ(scanned_lines(text), reference_lines(text)) << blanks;
    }
  }
}

}  // namespace
}  // namespace drvlist
