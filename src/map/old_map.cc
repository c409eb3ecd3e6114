/*
 * Turns an old map's text into driver entries by carrying state from line to line. read_old_map
 * lets the DOS input rules work on its own copy of the text, then passes the lines one by one to
 * read_map_line, which sorts them by form and updates the Reader. What a line does depends on
 * those before it: a comment waits for a "ret=", that line opens a block, a "ven=" inside it opens
 * an entry, and cards go to the latest entry. The helpers return views into the line, so what must
 * outlast it is copied into strings.
 */
#include "map/old_map.h"

#include <optional>
#include <span>

#include "inf/text_rules.h"

namespace drvlist {

namespace {

// Both ends are in lower case because starts_with_word folds the text but not the word it is
// compared with.
constexpr std::string_view kCommentStart = ";win95 driver:";
constexpr std::string_view kCommentEnd = ". please replace with your own dos driver";
constexpr std::string_view kPartStart = ";INF file \"";

std::string_view skip_blanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  return text.substr(i);
}

std::string_view trim_blanks(std::string_view text) {
  text = skip_blanks(text);
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
    --n;
  return text.substr(0, n);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool starts_with_word(std::string_view text, std::string_view lower_word) {
  if (text.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

bool ends_with_words(std::string_view text, std::string_view lower_words) {
  return text.size() >= lower_words.size() &&
         starts_with_word(text.substr(text.size() - lower_words.size()), lower_words);
}

// "key =" in any case, with blanks around "=": the text after "=", or nothing.
std::optional<std::string_view> after_keyword(std::string_view line, std::string_view key) {
  // "retail=x" passes this test for "ret" but fails the next, since "ail" does not begin with "=".
  if (!starts_with_word(line, key)) return std::nullopt;
  std::string_view rest = skip_blanks(line.substr(key.size()));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  return skip_blanks(rest.substr(1));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Four hex digits at the start of the text; anything after them is ignored.
std::optional<std::uint16_t> four_hex_digits(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    int digit = hex_digit(text[i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<unsigned>(digit);
  }
  return static_cast<std::uint16_t>(value);
}

// Rule 1's value.
std::string_view ret_value(std::string_view line, std::string_view after_equals) {
  // With a single quote mark first equals last, so the text after "=" is taken, quote included;
  // ret="" gives an empty name.
  std::size_t first = line.find('"');
  std::size_t last = line.rfind('"');
  if (first != std::string_view::npos && last > first) {
    return line.substr(first + 1, last - first - 1);
  }
  return trim_blanks(after_equals);
}

// Rule 2's name, when the line is such a comment.
std::optional<std::string_view> comment_name(std::string_view line) {
  std::string_view text = trim_blanks(line);
  if (!starts_with_word(text, kCommentStart) || !ends_with_words(text, kCommentEnd) ||
      text.size() < kCommentStart.size() + kCommentEnd.size()) {
    return std::nullopt;
  }
  text = text.substr(kCommentStart.size(), text.size() - kCommentStart.size() - kCommentEnd.size());
  // A blank before the closing period stays in the name and counts when start_block compares it.
  return skip_blanks(text);
}

struct Reader {
  OldMap map;
  std::optional<std::string> comment;  // the Windows driver of the comment waiting for ret=
  bool in_block = false;
  std::string driver;
  bool users = false;
  std::optional<std::uint16_t> vendor;
  // An index rather than a pointer, since push_back may move the entries; it has meaning only
  // while vendor is set.
  std::size_t entry = 0;  // map.drivers' entry for the block and its vendor
  std::string part;       // rule 5
};

void start_block(Reader& reader, std::string_view value) {
  reader.in_block = true;
  reader.driver = std::string(value);
  reader.users = !reader.comment || *reader.comment != value;
  reader.comment.reset();
  // Without this, cards standing before the new block's first "ven=" would join the previous
  // block's entry.
  reader.vendor.reset();
}

void add_card(Reader& reader, std::uint16_t device) {
  if (!reader.in_block || !reader.vendor) return;
  reader.map.drivers[reader.entry].devices.push_back(device);
}

void set_vendor(Reader& reader, std::uint16_t vendor) {
  if (!reader.in_block) return;
  reader.vendor = vendor;
  // A repeated "ven=" opens a further entry even for the same vendor, and an entry may end up
  // without devices.
  reader.map.drivers.push_back({reader.driver, vendor, reader.users, {}, reader.part});
  reader.entry = reader.map.drivers.size() - 1;
}

void read_map_line(Reader& reader, std::string_view raw) {
  std::string_view line = skip_blanks(raw);
  if (line.empty()) return;  // blank lines keep a waiting comment
  if (std::optional<std::string_view> name = comment_name(line)) {
    reader.comment = std::string(*name);
    return;
  }
  // Taken out here so that a line other than "ret=" drops the comment. The reset is needed because
  // a moved-from optional still holds a value.
  std::optional<std::string> comment = std::move(reader.comment);
  reader.comment.reset();
  // The size test rejects a line that is just kPartStart, whose last quote is also its first; the
  // length below would wrap.
  if (line.starts_with(kPartStart) && line.size() > kPartStart.size() && line.back() == '"') {
    reader.part = std::string(line.substr(kPartStart.size(), line.size() - kPartStart.size() - 1));
    reader.in_block = false;
    return;
  }
  if (std::optional<std::string_view> ret = after_keyword(line, "ret")) {
    reader.comment = std::move(comment);
    start_block(reader, ret_value(line, *ret));
  } else if (std::optional<std::string_view> ven = after_keyword(line, "ven")) {
    // Without four hex digits the line changes nothing, and later cards still go to the vendor
    // before.
    if (std::optional<std::uint16_t> vendor = four_hex_digits(*ven)) set_vendor(reader, *vendor);
  } else if (std::optional<std::string_view> dev = after_keyword(line, "dev")) {
    if (std::optional<std::uint16_t> device = four_hex_digits(*dev)) add_card(reader, *device);
  } else if (line.size() < raw.size()) {
    if (std::optional<std::uint16_t> device = four_hex_digits(line)) add_card(reader, *device);
  }
}

}  // namespace

OldMap read_old_map(std::string_view text) {
  std::string bytes(text);
  bytes.resize(apply_dos_input_rules(std::span<char>(bytes.data(), bytes.size())));
  LineCursor cursor{bytes};
  Reader reader;
  std::string_view line;
  while (read_line(cursor, line))
    read_map_line(reader, line);
  // The move is spelled out because returning a member of a local would copy it.
  return std::move(reader.map);
}

}  // namespace drvlist
