// The card-name index against a plain scan from the first line, on generated INF text.
#include "inf/card_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "front/convert.h"
#include "map/device_line.h"

namespace drvlist {
namespace {

struct ScanResult {
  int result = 1;
  std::string name;
  std::vector<std::pair<LineNumber, EntryFault>> notes;

  bool operator==(const ScanResult&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScanResult& scan) {
  out << "result " << scan.result << " name [" << scan.name << "] notes";
  for (const auto& [line, fault] : scan.notes)
    out << " " << line << fault_text(fault);
  return out;
}

std::string folded(std::string_view key) {
  std::string text(key);
  for (char& c : text)
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// The lookup as a user reads the rules: scan every line from the first, compare the text
// before the first "=" (without trailing blanks) with the key, check the form, stop at the
// first well-formed entry. When no entry has the key exactly, the same with A-Z compared
// without case.
ScanResult reference_scan(std::string_view text, std::string_view key, bool fold = false) {
  ScanResult scan;
  LineCursor cursor{text};
  std::string_view line;
  while (read_line(cursor, line)) {
    std::size_t start = 0;
    while (start < line.size() && is_white(line[start]))
      ++start;
    if (start == line.size() || line[start] == ';') continue;
    std::string_view entry = line.substr(start);
    std::size_t equals = entry.find('=');
    std::string_view before = entry.substr(0, equals);
    while (!before.empty() && is_white(before.back()))
      before.remove_suffix(1);
    if (fold ? folded(before) != folded(key) : before != key) continue;
    if (equals == std::string_view::npos) {
      scan.notes.emplace_back(cursor.line_number, EntryFault::missing_assignment);
      continue;
    }
    std::size_t quote = equals + 1;
    while (quote < entry.size() && is_white(entry[quote]))
      ++quote;
    if (quote + 1 >= entry.size() || entry[quote] != '"') {
      scan.notes.emplace_back(cursor.line_number, EntryFault::missing_opening_quote);
      continue;
    }
    std::size_t closing = entry.find('"', quote + 1);
    if (closing == std::string_view::npos) {
      scan.notes.emplace_back(cursor.line_number, EntryFault::missing_closing_quote);
      continue;
    }
    scan.result = 0;
    scan.name = entry.substr(quote + 1, closing - quote - 1);
    return scan;
  }
  if (!fold && scan.notes.empty()) return reference_scan(text, key, true);
  return scan;
}

ScanResult indexed(CardIndex& index, std::string_view key) {
  CardLookup lookup = find_card_name(index, key);
  ScanResult scan;
  scan.result = lookup.result;
  scan.name = lookup.name;
  for (const EntryNote& note : lookup.notes)
    scan.notes.emplace_back(note.line, note.fault);
  return scan;
}

const std::vector<std::string> kKeys = {
    "",       "Card",      "Card 1",     "Card 10",    "Card 1 x",
    "Card=1", "Acme.Dev1", "Acme.Dev10", "Acme.Dev1X", "acme.dev1",
    " Card",  "Card ",     "\xE9t\xE9",  "[Strings]",  "K\tL",
};

const std::vector<std::string_view> kKeyViews(kKeys.begin(), kKeys.end());

// The entries' keys: the wanted ones, and other cases of them that no device line wants.
const std::vector<std::string> kEntryKeys = [] {
  std::vector<std::string> keys = kKeys;
  keys.insert(keys.end(), {"ACME.DEV1", "card 1", "CARD=1", "k\tl"});
  return keys;
}();

std::string generated_inf(std::mt19937& random) {
  const std::vector<std::string> forms = {
      "{k}=\"{n}\"",
      "{k} = \"{n}\"",
      "  {k}\t=\t\"{n}\" ; tail",
      "{k}",
      "{k}=\"",
      "{k}=x\"{n}\"",
      "{k}=\"{n}",
      "{k} junk = \"{n}\"",
      "{k}=\"\"",
      "{k}==\"{n}\"",
      "; {k}=\"{n}\"",
      "%{k}%=Inst,PCI\\VEN_1234&DEV_0001",
      "",
      "   ",
      "[{k}]",
      "{k}=\"a\"\"b\"",
      "{k}\r=\"{n}\"",
  };
  std::string text;
  int lines = std::uniform_int_distribution<int>(1, 80)(random);
  for (int i = 0; i < lines; ++i) {
    std::string line = forms[random() % forms.size()];
    const std::string& key = kEntryKeys[random() % kEntryKeys.size()];
    for (std::size_t at; (at = line.find("{k}")) != std::string::npos;)
      line.replace(at, 3, key);
    for (std::size_t at; (at = line.find("{n}")) != std::string::npos;) {
      line.replace(at, 3, "name" + std::to_string(i));
    }
    if (random() % 25 == 0) line.insert(0, 505 + random() % 12, 'p');  // pieces of a long line
    if (random() % 40 == 0) line.insert(random() % (line.size() + 1), 1, '\0');
    text += line;
    text += '\n';
  }
  return text;
}

// Each text twice: with the work done at once, as a small table does it, and queued, with the
// outlines of the keys kept from the first entry that misses its guesses.
TEST(CardIndex, AgreesWithAPlainScanOnGeneratedText) {
  std::mt19937 random(20261222);
  for (int round = 0; round < 3000; ++round) {
    std::string text = generated_inf(random);
    text.resize(apply_dos_input_rules(text));
    for (std::size_t queued_from : {CardIndex::kQueuedFrom, std::size_t{0}}) {
      InfText inf{text, {}};
      CardIndex index;
      index.queued_from = queued_from;
      if (queued_from == 0) index.outlines_from = 0;
      index_text(index, inf, kKeyViews);
      for (const std::string& key : kKeys) {
        ASSERT_EQ(indexed(index, key), reference_scan(text, key))
            << "round " << round << ", queued from " << queued_from << ", key [" << key << "]\n"
            << text;
      }
    }
  }
}

// The shortcut of the writing's lookups, held to find_card_name: lookups mostly in the order
// the keys were wanted, with the views that wanted them, some out of turn. Where the shortcut
// answers, find_card_name gives the same name without notes and moves its guesses alike.
TEST(CardIndex, TheNextPlainNameIsFindCardNamesAnswer) {
  std::mt19937 random(20261225);
  std::size_t answered = 0, unnamed = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string text = generated_inf(random);
    text.resize(apply_dos_input_rules(text));
    // Each index keeps its wanted keys in its own text's side store.
    InfText fast_text{text, {}}, plain_text{text, {}};
    CardIndex fast, plain;
    index_text(fast, fast_text, kKeyViews);
    index_text(plain, plain_text, kKeyViews);
    auto wanted_view = [](const InfText& inf, const KeyAnswer& answer) {
      return text_at(inf, answer.key, answer.key_length & ~KeyAnswer::kHasNotes);
    };
    std::size_t in_turn = 0;
    for (int step = 0; step < 40 && !fast.answers.empty(); ++step) {
      in_turn =
          random() % 4 != 0 ? (in_turn + 1) % fast.answers.size() : random() % fast.answers.size();
      const std::string_view key = wanted_view(fast_text, fast.answers[in_turn]);
      std::string_view name;
      const PlainLookup shortcut = find_next_plain_name(fast, key, name);
      if (shortcut == PlainLookup::other) find_card_name(fast, key);
      const CardLookup lookup =
          find_card_name(plain, wanted_view(plain_text, plain.answers[in_turn]));
      if (shortcut == PlainLookup::named) {
        ++answered;
        ASSERT_EQ(lookup.result, 0) << text;
        ASSERT_EQ(lookup.name.data(), name.data()) << text;  // both views into `text`
        ASSERT_EQ(lookup.name.size(), name.size()) << text;
        ASSERT_TRUE(lookup.notes.empty()) << text;
      }
      if (shortcut == PlainLookup::unnamed) {
        ++unnamed;
        ASSERT_EQ(lookup.result, 1) << text;
        ASSERT_TRUE(lookup.notes.empty()) << text;
      }
      ASSERT_EQ(fast.last_found, plain.last_found) << text;
      ASSERT_EQ(fast.previous_found, plain.previous_found) << text;
    }
  }
  EXPECT_GT(answered, 1000u);  // the shortcut is taken, not only declined
  EXPECT_GT(unnamed, 100u);
}

// A description of several pieces, answered by the plain scan: literals and blanks as
// written, each key's name in turn, no name when a key has none; every key's notes in order.
struct JoinedScan {
  std::string map_name;  // what follows the device ID on its map line
  std::string messages;
};

JoinedScan reference_join(std::string_view text, const std::vector<std::string>& pieces) {
  JoinedScan joined;
  std::string name;
  bool named = true;
  for (const std::string& piece : pieces) {
    if (piece.front() != '%') {
      name += piece.front() == '"' ? piece.substr(1, piece.size() - 2) : piece;
      continue;
    }
    ScanResult scan = reference_scan(text, piece.substr(1, piece.size() - 2));
    for (const auto& [line, fault] : scan.notes) {
      joined.messages += "file t.inf, line " + std::to_string(line);
      joined.messages += fault_text(fault);
      joined.messages += "\n";
    }
    named = named && scan.result == 0;
    name += scan.name;
  }
  if (named) joined.map_name = "\t\"" + name + "\"";
  return joined;
}

TEST(CardIndex, JoinedDescriptionsAgreeWithAPlainScan) {
  std::mt19937 random(20261223);
  for (int round = 0; round < 2000; ++round) {
    // Every later device line of the generated text repeats this one's IDs, so only this
    // line looks anything up.
    std::vector<std::string> pieces;
    int count = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < count; ++i) {
      if (i > 0 && random() % 3 == 0) pieces.push_back(random() % 2 ? " " : " \t ");
      const std::string& key = kEntryKeys[random() % kEntryKeys.size()];
      if (random() % 4 == 0) {
        pieces.push_back("\"lit " + std::to_string(i) + "=\"");
      } else {
        pieces.push_back("%" + key + "%");
      }
    }
    std::string line;
    for (const std::string& piece : pieces)
      line += piece;
    std::string entries = generated_inf(random);
    if (entries.find('\0') != std::string::npos) continue;  // a NUL can cut a later ID short
    // Half the time entries before the device line too, which the index meets before it
    // wants their keys; without device lines of their own.
    std::string before;
    if (random() % 2 == 0) {
      std::string early = generated_inf(random);
      for (std::size_t start = 0, end; start < early.size(); start = end + 1) {
        end = early.find('\n', start);
        std::string_view one(early.data() + start, end - start);
        if (one.find("PCI\\VEN") == std::string_view::npos) before.append(one).append("\n");
      }
    }
    std::string text = before + "[V]\n" + line + " = Inst, pci\\ven_1234&dev_0001\n" + entries;
    text.resize(apply_dos_input_rules(text));
    TextSink map;
    TextSink err;
    convert_text(text, "t.inf", false, {map, err, err});
    JoinedScan expected = reference_join(text, pieces);
    ASSERT_EQ(sink_text(map),
              "\n;Win95 driver: Inst. Please replace with your own DOS driver\nret=\"Inst\"\n"
              "ven=1234 \"V\"\ndev=0001" +
                  expected.map_name + "\n")
        << "round " << round << "\n"
        << text;
    ASSERT_EQ(sink_text(err), expected.messages) << "round " << round << "\n" << text;
  }
}

TEST(CardIndex, GrowsPastItsFirstSizeWithoutLosingAKey) {
  std::string text;
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) {
    keys.push_back("Vendor" + std::to_string(i % 7) + ".Dev" + std::to_string(i));
    text += keys.back() + (i % 3 == 0 ? "\n" : " = \"card " + std::to_string(i) + "\"\n");
  }
  std::vector<std::string_view> views(keys.begin(), keys.end());
  views.insert(views.end(), keys.begin(), keys.end());  // wanted twice, held once
  InfText inf{text, {}};
  CardIndex index;
  index_text(index, inf, views);
  EXPECT_EQ(index.answers.size(), keys.size());
  for (const std::string& key : keys) {
    ASSERT_EQ(indexed(index, key), reference_scan(text, key)) << key;
  }
}

// Keys wanted from the first third of a text, as device lines would want them, tell the
// table that many more are to come: it grows two steps at a time, and keeps every key. The
// entries are short, so that the keys outgrow the first table, which a text's size makes
// large enough for the keys most texts hold.
TEST(CardIndex, GrowsTwoStepsAtOnceWithoutLosingAKey) {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> keys;  // where each key stands in the text
  for (int i = 0; i < 20000; ++i) {
    const std::string key = "K" + std::to_string(i);
    keys.emplace_back(text.size(), key.size());
    text += key + "=\"" + std::to_string(i) + "\"\n";
  }
  const std::size_t entries_size = text.size();
  while (text.size() < 3 * entries_size)
    text += "; the rest of the file\n";
  InfText inf{text, {}};
  CardIndex index;
  start_card_index(index, inf);
  for (auto [at, size] : keys)
    want_card_key(index, std::string_view(inf.bytes).substr(at, size));
  LineScan scan = start_line_scan(inf);
  std::string_view content;
  LineRef ref;
  while (next_content_line(scan, content, ref))
    add_entry(index, read_entry_start(content), ref);
  settle_card_index(index);
  // One step at a time from its first size, the table would stop at the first size that
  // holds 20,000 keys at two thirds full.
  std::size_t single_steps = index.first_home_count;
  while (single_steps * 2 < keys.size() * 3)
    single_steps += single_steps / 2;
  EXPECT_GT(index.home_count, single_steps);
  EXPECT_EQ(index.answers.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view key = std::string_view(inf.bytes).substr(keys[i].first, keys[i].second);
    ASSERT_EQ(indexed(index, key).name, std::to_string(i)) << key;
  }
}

// Keys whose hashes all fall on the last home of the first table (the top 1/1024 of hashes),
// and on the last few of each larger one: their run passes the spare places after the last
// home, when a key is placed and when the table grows, among keys spread over the whole table.
TEST(CardIndex, KeysThatCrowdTheLastHomeRunPastIt) {
  std::vector<std::string> crowded, spread;
  for (int i = 0; crowded.size() < 300; ++i) {
    std::string key = "Kx" + std::to_string(i);
    if (card_key_hash(key) >= 0xFFC00000u) crowded.push_back(key);
  }
  for (int i = 0; i < 3000; ++i)
    spread.push_back("Spread" + std::to_string(i));
  std::vector<std::string_view> wanted;
  for (std::size_t i = 0; i < spread.size(); ++i) {
    wanted.push_back(spread[i]);
    if (i < crowded.size()) wanted.push_back(crowded[i]);
  }
  // Every key's entry, but a crowded one's only in lower case and the last two not at all.
  std::string text;
  for (std::size_t i = 0; i + 2 < crowded.size(); ++i)
    text += (i == 7 ? folded(crowded[i]) : crowded[i]) + " = \"c" + std::to_string(i) + "\"\n";
  for (std::size_t i = 0; i < spread.size(); ++i)
    text += spread[i] + " = \"s" + std::to_string(i) + "\"\n";
  for (std::size_t queued_from : {CardIndex::kQueuedFrom, std::size_t{0}}) {
    InfText inf{text, {}};
    CardIndex index;
    index.queued_from = queued_from;
    index_text(index, inf, wanted);
    EXPECT_EQ(index.answers.size(), crowded.size() + spread.size());
    for (const std::string& key : crowded) {
      ASSERT_EQ(indexed(index, key), reference_scan(text, key)) << key << " " << queued_from;
    }
    for (const std::string& key : spread) {
      ASSERT_EQ(indexed(index, key), reference_scan(text, key)) << key << " " << queued_from;
    }
    EXPECT_EQ(indexed(index, crowded[7]).name, "c7");
    EXPECT_EQ(indexed(index, crowded.back()).result, 1);
  }
}

TEST(CardIndex, AKeyNeverWantedHasNoAnswer) {
  const std::vector<std::string_view> other = {"L"};
  InfText inf{"K=\"x\"\n", {}};
  CardIndex index;
  index_text(index, inf, other);
  CardLookup lookup = find_card_name(index, "K");
  EXPECT_EQ(lookup.result, 1);
  EXPECT_TRUE(lookup.notes.empty());
}

// A key's other cases are found through its hash, so every case of a key of any length hashes
// alike, the bytes that are no letters included; and keys of one length that differ in one
// byte, at any place, mostly do not.
TEST(CardIndex, EveryCaseOfAKeyHashesAlike) {
  std::mt19937 random(20261225);
  const std::string bytes = "abcXYZ09._ -=\t\xE9\x7F@[`{";
  for (std::size_t size = 0; size <= 24; ++size) {
    std::size_t same_as_changed = 0;
    for (int round = 0; round < 40; ++round) {
      std::string key, flipped;
      for (std::size_t i = 0; i < size; ++i) {
        char c = bytes[random() % bytes.size()];
        key += c;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        flipped += letter && random() % 2 == 0 ? static_cast<char>(c ^ 0x20) : c;
      }
      ASSERT_EQ(card_key_hash(key), card_key_hash(flipped))
          << "[" << key << "] [" << flipped << "]";
      if (size == 0) continue;
      std::string changed = key;
      const std::size_t at = random() % size;
      changed[at] = changed[at] == '0' ? '1' : '0';
      if (card_key_hash(changed) == card_key_hash(key)) ++same_as_changed;
    }
    EXPECT_LE(same_as_changed, 1u) << "size " << size;
  }
}

TEST(ParseHexId, ReadsDigitsOfEitherCaseAndKeepsTheLastFour) {
  const struct {
    std::string text;
    std::uint16_t value;
    std::size_t stop;
  } cases[] = {
      {"10AB&", 0x10AB, 4}, {"10ab", 0x10AB, 4},  {"&DEV", 0, 0},    {"", 0, 0},
      {"12345", 0x2345, 5}, {"fFfF_", 0xFFFF, 4}, {"0g1", 0, 1},     {"000000001", 1, 9},
      {"BEEF", 0xBEEF, 4},  {"123", 0x123, 3},    {"12G4", 0x12, 2}, {"1234567", 0x4567, 7},
  };
  for (const auto& c : cases) {
    std::size_t cursor = 0;
    EXPECT_EQ(parse_hex_id(c.text, cursor), c.value) << c.text;
    EXPECT_EQ(cursor, c.stop) << c.text;
  }
}

// Four digits are read as one word: every byte value in each of the four places (and the
// fifth), among digits and letters of both cases, against the digits read one at a time.
TEST(ParseHexId, FourDigitsAtOnceAgreeWithOneAtATime) {
  auto plain = [](std::string_view text, std::size_t& cursor) {
    std::uint16_t value = 0;
    for (; cursor < text.size(); ++cursor) {
      const char c = text[cursor];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                         : -1;
      if (digit < 0) break;
      value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    return value;
  };
  for (const std::string background : {"09af_", "FA90&", "fFfF"}) {
    for (std::size_t place = 0; place < background.size(); ++place) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = background;
        text[place] = static_cast<char>(byte);
        std::size_t cursor = 0, plain_cursor = 0;
        ASSERT_EQ(parse_hex_id(text, cursor), plain(text, plain_cursor)) << place << " " << byte;
        ASSERT_EQ(cursor, plain_cursor) << place << " " << byte;
      }
    }
  }
}

}  // namespace
}  // namespace drvlist
