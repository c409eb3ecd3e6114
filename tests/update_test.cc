// Update mode in memory: an old map and an INF file in, the new map and the messages out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "front/convert.h"
#include "front/inf_file.h"
#include "inf/text_rules.h"
#include "map/old_map.h"

namespace drvlist {
namespace {

using namespace std::string_literals;

struct Updated {
  std::string map;  // with LF line ends, for reading
  std::string out;
  std::string err;
};

// The old map goes through what a run does with the map file's bytes: byte-order marks, then
// the text rules.
Updated update(const std::string& old_map_bytes, std::string inf, bool verbose = false) {
  InfBytes bytes;
  // The extra byte keeps the request above zero for an empty map, since malloc(0) may return null.
  bytes.data.reset(static_cast<char*>(std::malloc(old_map_bytes.size() + 1)));
  std::memcpy(bytes.data.get(), old_map_bytes.data(), old_map_bytes.size());
  bytes.size = old_map_bytes.size();
  std::string_view text;
  // text is only a view, so bytes has to stay alive while the old map is read and used.
  EXPECT_TRUE(prepare_inf_text(bytes, text));
  OldMap old_map = read_old_map(text);
  // The rules edit the INF text in place and return its new length, so the string is cut to that
  // before the conversion reads it.
  inf.resize(apply_dos_input_rules(inf));
  TextSink map;
  map.crlf = true;
  TextSink out;
  TextSink err;
  convert_text(inf, "t.inf", verbose, {map, out, err}, &old_map);
  // The map is written with CR LF, as crlf is set above; dropping each CR lets the expected maps
  // be written with plain \n.
  std::string lf;
  for (char c : sink_text(map))
    if (c != '\r') lf += c;
  return {lf, std::string(sink_text(out)), std::string(sink_text(err))};
}

// Expects text with bare LFs: a CR already standing before an LF would be doubled.
std::string crlf(const std::string& lf) {
  std::string text;
  for (char c : lf) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// The head of one map block, used both to build old maps and to state expected ones; the caller
// appends the dev= lines. `windows` goes into the comment and `ret` into the ret= line. When the
// two differ, as with NW100.ndi and NW100.DOS, the block counts as edited by the user.
std::string block(const std::string& windows, const std::string& ret, const std::string& vendor,
                  const std::string& maker = "Acme") {
  return "\n;Win95 driver: " + windows + ". Please replace with your own DOS driver\nret=\"" + ret +
         "\"\nven=" + vendor + " \"" + maker + "\"\n";
}

// Devices of vendor 1A2B under [Acme], each "Dddd" with the name "Card dddd".
std::string inf_of(const std::string& driver, const std::vector<std::string>& devices) {
  // The names are gathered apart and appended last, so that all device lines stay under [Acme].
  // For NW100.ndi and 0100 the device line is %D0100%=NW100.ndi, PCI\VEN_1A2B&DEV_0100 and the
  // string D0100="Card 0100".
  std::string inf = "[Acme]\n";
  std::string strings = "[Strings]\n";
  for (const std::string& device : devices) {
    inf += "%D" + device + "%=" + driver + ", PCI\\VEN_1A2B&DEV_" + device + "\n";
    strings += "D" + device + "=\"Card " + device + "\"\n";
  }
  return inf + strings;
}

// The old map of a plain run on inf_of(windows, devices), with its ret= value set to `ret`.
std::string old_map_of(const std::string& windows, const std::string& ret,
                       const std::vector<std::string>& devices) {
  // One block holds all the devices: the first follows dev=, the later ones stand on lines of
  // their own after four blanks. The result has CR LF line ends, ready to be passed to update.
  std::string map = block(windows, ret, "1A2B");
  for (std::size_t i = 0; i < devices.size(); ++i)
    map += (i == 0 ? "dev=" : "    ") + devices[i] + "\t\"Card " + devices[i] + "\"\n";
  return crlf(map);
}

struct UpdateCase {
  const char* what;
  std::string old_map;
  std::string inf;
  std::string map;
  // A row that leaves this out expects the update to print no message at all.
  std::string err = "";
};

// Each row runs one update and compares both the new map and the messages. An edited driver is
// carried to the cards it had; an unedited one gives way to the INF's, with a message when the
// name changed.
TEST(Update, CarriesTheUsersDriversIntoTheNewMap) {
  const std::string two_cards = inf_of("NW100.ndi", {"0100", "0101"});
  const std::string new_map = block("NW100.ndi", "NW100.ndi", "1A2B") +
                              "dev=0100\t\"Card 0100\"\n    0101\t\"Card 0101\"\n";
  // Differs from new_map only in the ret= line: the comment still names the INF's NW100.ndi, which
  // lets a later update see that NW100.DOS is the user's.
  const std::string kept_map = block("NW100.ndi", "NW100.DOS", "1A2B") +
                               "dev=0100\t\"Card 0100\"\n    0101\t\"Card 0101\"\n";
  // Where cards with different edited drivers meet in one new block, none of these wins: the INF's
  // own name is written and the message lists the old ones in card order. In the row with three
  // drivers the old blocks come as C, A, B, but their cards are 0102, 0100, 0101, so the message
  // says A, B, C. INF texts without [Strings] leave %A% and %B% unresolved, hence the expected
  // dev= lines without a card name.
  const UpdateCase cases[] = {
      {"an edited block is carried over, with the INF's new card",
       old_map_of("NW100.ndi", "NW100.DOS", {"0100"}), two_cards, kept_map},
      {"an unedited block whose install section the INF renamed",
       old_map_of("NW100.ndi", "NW100.ndi", {"0100"}), inf_of("NW200.ndi", {"0100"}),
       block("NW200.ndi", "NW200.ndi", "1A2B") + "dev=0100\t\"Card 0100\"\n",
       "Driver \"NW100.ndi\" of vendorID \"1A2B\" replaced by \"NW200.ndi\"\n"},
      {"a block without its comment is the user's for good",
       crlf("ret=\"NW100.ndi\"\nven=1A2B \"Acme\"\ndev=0100\n"), inf_of("NW200.ndi", {"0100"}),
       block("NW200.ndi", "NW100.ndi", "1A2B") + "dev=0100\t\"Card 0100\"\n"},
      {"a comment edited to match its driver",
       old_map_of("NW100.DOS", "NW100.DOS", {"0100", "0101"}), two_cards, new_map,
       "Driver \"NW100.DOS\" of vendorID \"1A2B\" replaced by \"NW100.ndi\"\n"},
      {"cards of one old block split into two blocks by another vendor's lines",
       old_map_of("NW100.ndi", "NW.DOS", {"0100", "0101"}),
       "[Acme]\n%A%=NW100.ndi, PCI\\VEN_1A2B&DEV_0100\n%B%=OT.ndi, PCI\\VEN_3C4D&DEV_0001\n"
       "%A%=NW100.ndi, PCI\\VEN_1A2B&DEV_0101\n",
       block("NW100.ndi", "NW.DOS", "1A2B") + "dev=0100\n" + block("OT.ndi", "OT.ndi", "3C4D") +
           "dev=0001\n" + block("NW100.ndi", "NW.DOS", "1A2B") + "dev=0101\n"},
      {"a block written again only where its Windows driver is the same too",
       old_map_of("FOO.ndi", "NW.ndi", {"0100"}) + old_map_of("NW.ndi", "NW.ndi", {"0101"}),
       "[Acme]\n%A%=FOO.ndi, PCI\\VEN_1A2B&DEV_0100\n%B%=OT.ndi, PCI\\VEN_3C4D&DEV_0001\n"
       "%A%=NW.ndi, PCI\\VEN_1A2B&DEV_0101\n",
       block("FOO.ndi", "NW.ndi", "1A2B") + "dev=0100\n" + block("OT.ndi", "OT.ndi", "3C4D") +
           "dev=0001\n" + block("NW.ndi", "NW.ndi", "1A2B") + "dev=0101\n"},
      {"two old drivers meet in one new block",
       old_map_of("NW100.ndi", "A.DOS", {"0100"}) + old_map_of("NW100.ndi", "B.DOS", {"0101"}),
       two_cards, new_map,
       "Cards of vendorID \"1A2B\" had the drivers \"A.DOS\" and \"B.DOS\"; wrote \"NW100.ndi\"\n"},
      {"three drivers, in card order",
       old_map_of("X", "C.DOS", {"0102"}) + old_map_of("X", "A.DOS", {"0100"}) +
           old_map_of("X", "B.DOS", {"0101"}),
       inf_of("NW100.ndi", {"0100", "0101", "0102"}),
       block("NW100.ndi", "NW100.ndi", "1A2B") +
           "dev=0100\t\"Card 0100\"\n    0101\t\"Card 0101\"\n    0102\t\"Card 0102\"\n",
       "Cards of vendorID \"1A2B\" had the drivers \"A.DOS\", \"B.DOS\" and \"C.DOS\"; wrote "
       "\"NW100.ndi\"\n"},
      {"a card in two edited blocks",
       old_map_of("X", "A.DOS", {"0100"}) + old_map_of("X", "B.DOS", {"0100", "0101"}), two_cards,
       new_map,
       "Cards of vendorID \"1A2B\" had the drivers \"A.DOS\" and \"B.DOS\"; wrote \"NW100.ndi\"\n"},
      {"a driver whose cards are gone",
       old_map_of("NW100.ndi", "NW100.DOS", {"0100"}) + old_map_of("OLD.ndi", "OLD.DOS", {"0999"}),
       two_cards, kept_map, "Driver \"OLD.DOS\" of vendorID \"1A2B\" is kept for no card\n"},
      {"IDs and keywords in lower case, blanks around =, leading blanks",
       crlf("  ;win95 DRIVER: NW100.ndi. please replace with your own dos driver\n\n"
            "\tRET = \"NW100.DOS\"\n Ven= 1a2b \"Acme\"\n DEV =0100\n    0101 x\n"),
       two_cards, kept_map},
      {"LF line ends", block("NW100.ndi", "NW100.DOS", "1A2B") + "dev=0100\n", two_cards, kept_map},
      {"a ret= value without quotes", crlf("ret= NW100.DOS \nven=1A2B\ndev=0100\n"), two_cards,
       kept_map},
      {"not a drvlist map: nothing is kept, nothing said",
       "hello\n[Version]\nSignature=\"$Windows NT$\"\n\x01\x02\xff"s, two_cards, new_map},
      {"an empty map", "", two_cards, new_map},
  };
  for (const UpdateCase& c : cases) {
    Updated got = update(c.old_map, c.inf);
    EXPECT_EQ(got.map, c.map) << c.what;
    EXPECT_EQ(got.err, c.err) << c.what;
  }
}

// The map starts with the little-endian byte-order mark FF FE, and each character is followed by a
// zero byte. That makes valid UTF-16 only because the map is pure ASCII.
TEST(Update, ReadsAUtf16Map) {
  std::string map = "\xFF\xFE"s;
  for (char c : old_map_of("NW100.ndi", "NW100.DOS", {"0100"})) {
    map += c;
    map += '\0';
  }
  Updated got = update(map, inf_of("NW100.ndi", {"0100"}));
  EXPECT_EQ(got.map, block("NW100.ndi", "NW100.DOS", "1A2B") + "dev=0100\t\"Card 0100\"\n");
}

// The line on the kept driver comes before the block's Writing lines, and those name NW100.DOS,
// the driver that really goes into the map, not the INF's NW100.ndi.
TEST(Update, VerboseModeSaysWhichDriverItKeeps) {
  Updated got =
      update(old_map_of("NW100.ndi", "NW100.DOS", {"0100"}), inf_of("NW100.ndi", {"0100"}), true);
  EXPECT_EQ(got.out,
            "Keeping driver \"NW100.DOS\" for vendorID \"1A2B\"\n"
            "Writing drivername \"NW100.DOS\"\n"
            "Writing vendorID \"1A2B\" and manufacturer name \"Acme\"\n"
            "Writing deviceID \"0100\" and cardname \"Card 0100\"\n");
}

// The first update adds card 0101 to the user's block; the second starts from that result and must
// change nothing and stay silent. The CRs that update took out are put back first, so the second
// run reads the line ends a real map has.
TEST(Update, TheSameUpdateTwiceGivesTheSameMap) {
  const std::string inf = inf_of("NW100.ndi", {"0100", "0101"});
  Updated first = update(old_map_of("NW100.ndi", "NW100.DOS", {"0100"}), inf);
  Updated second = update(crlf(first.map), inf);
  EXPECT_EQ(second.map, first.map);
  EXPECT_EQ(second.err, "");
}

// Card 20CD:0003 stands in a block of Inst.NT and again in one of RTL8139. Matched by card alone,
// the old Inst.NT could meet the new RTL8139 and be reported as replaced; matched by rank, first
// goes with first and second with second. In the last check the old map lists 1A2B:0100 once and
// the new one twice, so the NW200.ndi block has no partner and causes no message.
TEST(Update, BlocksGoTogetherCardByCardInTurn) {
  // One card in two blocks of two install sections: the k-th old block that lists it goes with the
  // k-th new one, so a map updated with the INF that made it says nothing.
  const std::string one_card_twice =
      "[Acme]\n%D3%=Inst.NT, PCI\\VEN_20CD&DEV_0003\n%D9%=Other, PCI\\VEN_3C4D&DEV_0001\n"
      "%D4%=RTL8139, PCI\\VEN_20CD&DEV_0003\n";
  // An empty old map stands for a first run, so this is the map as the INF alone makes it.
  Updated plain = update("", one_card_twice);
  EXPECT_EQ(update(crlf(plain.map), one_card_twice).err, "");
  // Renaming one of the sections is still said, once.
  std::string renamed = one_card_twice;
  // 7 is the length of "RTL8139". The name has to occur in the text, as replace throws when find
  // returns npos.
  renamed.replace(renamed.find("RTL8139"), 7, "RTL8169");
  // Inst.NT still meets Inst.NT at rank one and is silent; only rank two, RTL8139 against RTL8169,
  // gives a message.
  EXPECT_EQ(update(crlf(plain.map), renamed).err,
            "Driver \"RTL8139\" of vendorID \"20CD\" replaced by \"RTL8169\"\n");
  // A new block with no old block of its rank says nothing.
  EXPECT_EQ(update(crlf(update("", inf_of("NW100.ndi", {"0100"})).map),
                   "[Acme]\n%A%=NW100.ndi, PCI\\VEN_1A2B&DEV_0100\n"
                   "%B%=OT.ndi, PCI\\VEN_3C4D&DEV_0001\n%A%=NW200.ndi, PCI\\VEN_1A2B&DEV_0100\n")
                .err,
            "");
}

}  // namespace
}  // namespace drvlist
