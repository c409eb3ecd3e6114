// The conversion of INF text in memory: device lines, vendor blocks, card names and the
// messages about malformed string entries.
#include "front/convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "inf/text_rules.h"

namespace drvlist {
namespace {

// What one conversion in memory leaves behind.
struct Converted {
  std::string map;
  std::string console;  // standard output and standard error together, in the order written
};

// Takes the text by value because it is cut to the length that apply_dos_input_rules returns, and
// that step must come before convert_text. The map's sink is left without CRLF, so the expected
// maps below use a plain \n.
Converted convert(std::string inf, bool verbose = false) {
  inf.resize(apply_dos_input_rules(inf));
  TextSink map;
  TextSink console;
  // The same sink stands for standard output and standard error, so a test can check how verbose
  // lines and messages follow one another.
  convert_text(inf, "t.inf", verbose, {map, console, console});
  return {std::string(sink_text(map)), std::string(sink_text(console))};
}

// Builds filler, used to put a long run of unwanted entries in front of the ones a case is about.
std::string many_lines(const std::string& line, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i)
    lines += line;
  return lines;
}

// The four lines that open a vendor block.
std::string block(const std::string& driver, const std::string& vendor, const std::string& maker) {
  // The text begins with a blank line, which separates blocks, and ends before the first device.
  // The comment on an invalid vendor is not part of it, so cases with such a vendor add it between
  // the block and "dev=".
  return "\n;Win95 driver: " + driver + ". Please replace with your own DOS driver\nret=\"" +
         driver + "\"\nven=" + vendor + " \"" + maker + "\"\n";
}

// The messages default to none, so a case that does not list them also requires the conversion to
// be silent.
struct MapCase {
  const char* what;
  std::string inf;
  std::string map;
  std::string messages = "";
};

// Runs without verbose mode, so the console holds nothing but the messages about malformed
// entries. A failure names its case and the later ones still run.
void check(const std::vector<MapCase>& cases) {
  for (const MapCase& c : cases) {
    Converted got = convert(c.inf);
    EXPECT_EQ(got.map, c.map) << c.what;
    EXPECT_EQ(got.console, c.messages) << c.what;
  }
}

TEST(Conversion, VendorBlocksAndDeviceLines) {
  check({
      {"no device lines", "[Strings]\nK=\"x\"\n", ""},
      {"a device before any section header has no manufacturer", "%K%=D,PCI\\VEN_1234&DEV_0001\n",
       block("D", "1234", "") + "dev=0001\n"},
      {"first vendor 0000 opens a block with its comment", "[V]\n%K%=D,PCI\\VEN_0000&DEV_0001\n",
       block("D", "0000", "V") + ";File \"t.inf\", line \"2\": Invalid VendorID\ndev=0001\n"},
      {"first device 0000 is written with its comment", "[V]\n%K%=D,PCI\\VEN_1234&DEV_0000\n",
       block("D", "1234", "V") + "dev=0000\n;File \"t.inf\", line\"2\": Invalid DeviceID\n"},
      {"FFFF and ffff are invalid, lower-case digits read",
       "[V]\n%K%=D,PCI\\VEN_ffff&DEV_ffff\n%K%=D,PCI\\VEN_FFFF&DEV_00ab\n",
       block("D", "FFFF", "V") + ";File \"t.inf\", line \"2\": Invalid VendorID\n" +
           "dev=FFFF\n;File \"t.inf\", line\"2\": Invalid DeviceID\n    00AB\n"},
      {"five digits keep the last four, none give 0000",
       "[V]\n%K%=D,PCI\\VEN_11234&DEV_00005\n%K%=D,PCI\\VEN_&DEV_0001\n",
       block("D", "1234", "V") + "dev=0005\n" + block("D", "0000", "V") +
           ";File \"t.inf\", line \"3\": Invalid VendorID\ndev=0001\n"},
      {"repeats within a block are passed over, IDs that come back are not",
       "[V]\n%A%=D,PCI\\VEN_1111&DEV_0001\n%A%=D,PCI\\VEN_1111&DEV_0001&SUBSYS_12345678\n"
       "%B%=D,PCI\\VEN_1111&DEV_0002\n%A%=D,PCI\\VEN_1111&DEV_0001\n",
       block("D", "1111", "V") + "dev=0001\n    0002\n    0001\n"},
      {"a repeat of an invalid card names no line, and the next invalid ID names its own",
       "[V]\n%A%=D,PCI\\VEN_FFFF&DEV_FFFF\n%A%=D,PCI\\VEN_FFFF&DEV_FFFF&SUBSYS_1\n"
       "%B%=D,PCI\\VEN_FFFF&DEV_0000\n",
       block("D", "FFFF", "V") + ";File \"t.inf\", line \"2\": Invalid VendorID\n" +
           "dev=FFFF\n;File \"t.inf\", line\"2\": Invalid DeviceID\n" +
           "    0000\n;File \"t.inf\", line\"4\": Invalid DeviceID\n"},
      {"a repeat after a line for another device of the vendor is written",
       "[V]\n%A%=D,PCI\\VEN_1111&DEV_0001\n%B%=D,X,PCI\\VEN_1111&DEV_0002\n"
       "%A%=D,PCI\\VEN_1111&DEV_0001&SUBSYS_1\n",
       block("D", "1111", "V") + "dev=0001\n    0002\n    0001\n"},
      {"a repeat's compatible IDs give their cards",
       "[V]\n%A%=D,PCI\\VEN_1111&DEV_0001\n%A%=D,PCI\\VEN_1111&DEV_0001&SUBSYS_1,"
       "PCI\\VEN_2222&DEV_0005\n",
       block("D", "1111", "V") + "dev=0001\n" + block("D", "2222", "V") + "dev=0005\n"},
      {"each vendor block starts with no previous device",
       "[V]\n%A%=D,PCI\\VEN_1111&DEV_0001\n%B%=E,PCI\\VEN_2222&DEV_0001\n"
       "%C%=F,PCI\\VEN_3333\n%A%=D,PCI\\VEN_1111&DEV_0001\n",
       block("D", "1111", "V") + "dev=0001\n" + block("E", "2222", "V") + "dev=0001\n" +
           block("F", "3333", "V") + block("D", "1111", "V") + "dev=0001\n"},
      {"a block written again is its own line's: vendor, driver, section, comment",
       "[A]\n%K%=D,PCI\\VEN_1111&DEV_0001\n%K%=D,PCI\\VEN_2222&DEV_0001\n"
       "%K%=D,PCI\\VEN_1111&DEV_0002\n%K%=E,PCI\\VEN_2222&DEV_0002\n"
       "%K%=E,PCI\\VEN_1111&DEV_0003\n[B]\n%K%=E,PCI\\VEN_2222&DEV_0003\n"
       "%K%=E,PCI\\VEN_FFFF&DEV_0001\n%K%=E,PCI\\VEN_2222&DEV_0004\n"
       "%K%=E,PCI\\VEN_FFFF&DEV_0002\n",
       block("D", "1111", "A") + "dev=0001\n" + block("D", "2222", "A") + "dev=0001\n" +
           block("D", "1111", "A") + "dev=0002\n" + block("E", "2222", "A") + "dev=0002\n" +
           block("E", "1111", "A") + "dev=0003\n" + block("E", "2222", "B") + "dev=0003\n" +
           block("E", "FFFF", "B") + ";File \"t.inf\", line \"9\": Invalid VendorID\n" +
           "dev=0001\n" + block("E", "2222", "B") + "dev=0004\n" + block("E", "FFFF", "B") +
           ";File \"t.inf\", line \"11\": Invalid VendorID\ndev=0002\n"},
      {"an invalid vendor's comment belongs to its block",
       "[V]\n%A%=D,PCI\\VEN_FFFF&DEV_0001\n%B%=D,PCI\\VEN_FFFF&DEV_0002\n",
       block("D", "FFFF", "V") + ";File \"t.inf\", line \"2\": Invalid VendorID\n" +
           "dev=0001\n    0002\n"},
      {"the block keeps the driver and section of the line that opened it",
       "[A]\n%K%=D,PCI\\VEN_1234&DEV_0001\n[B]\n%L%=E,PCI\\VEN_1234&DEV_0002\n",
       block("D", "1234", "A") + "dev=0001\n    0002\n"},
      {"a header without ] keeps the section, [] empties it",
       "[A]\n[B\n%K%=D,PCI\\VEN_1234&DEV_0001\n[]\n%K%=D,PCI\\VEN_5678&DEV_0001\n",
       block("D", "1234", "A") + "dev=0001\n" + block("D", "5678", "") + "dev=0001\n"},
      {"blanks around = and the driver name",
       "[V]\n%K%  =  Inst A \t,  PCI\\VEN_1234&DEV_0001\n%K%\t=Inst,PCI\\VEN_1234&DEV_0002\n",
       block("Inst A", "1234", "V") + "dev=0001\n    0002\n"},
      {"the first _ after the comma gives the vendor",
       "[V]\n%K%=D,*PNP_0A0B,PCI\\VEN_1234&DEV_0001\n", block("D", "0A0B", "V") + "dev=1234\n"},
      {"a hardware ID without a second _ opens the block only",
       "[V]\n%K%=D,PCI\\VEN_1234\n%K%=D,PCI\\VEN_1234&DEV_0001\n",
       block("D", "1234", "V") + "    0001\n"},
      {"lines that are not device lines",
       "[V]\nHKR,,PCI\\VEN_1234&DEV_0001\n%K=D,PCI\\VEN_1234\n"
       "%K%D,PCI\\VEN_1234&DEV_0001\n%K%=D PCI\\VEN_1234&DEV_0001\n%K%=D,PCI\\VEN\n"
       "; %K%=D,PCI\\VEN_1234&DEV_0001\n",
       ""},
      {"an indented device line, a ; later in the line",
       "[V]\n  \t%K%=D,PCI\\VEN_1234&DEV_0001 ; comment _99\n",
       block("D", "1234", "V") + "dev=0001\n"},
      {"PCI\\VEN in any mix of cases, anywhere in the line, and only with its backslash",
       "[V]\n%K%=D,pCi\\vEn_1234&DEV_0001\n%K%=D,PCI|VEN_1234&DEV_0002\n"
       "%K%=D,PCI\\VEM_1234&DEV_0003\n%K%=D,PCI/VEN_1234&DEV_0004\n"
       "%K%=D,PCI\\VE\n%K%=D,PCI\\VEN\n%K%=D ; PCI\\VEN,*PNP_5678&X_0005\n",
       block("D", "1234", "V") + "dev=0001\n" + block("D ; PCI\\VEN", "5678", "V") + "dev=0005\n"},
      {"lines of 511 characters keep their names whole, to the last character",
       "[" + std::string(509, 'S') + "]\n%K%=" + std::string(485, 'D') +
           ",PCI\\VEN_1234&DEV_0001\n%" + std::string(485, 'K') + "%=E,PCI\\VEN_5678&DEV_0002\n",
       block(std::string(485, 'D'), "1234", std::string(509, 'S')) + "dev=0001\n" +
           block("E", "5678", std::string(509, 'S')) + "dev=0002\n"},
  });
}

// The name comes from the first well-formed entry for the key, wherever it stands in the file,
// even before the device line or outside [Strings]. Malformed entries passed on the way are
// reported with their line numbers; those after the good one are not. Without a good entry the
// device is still written, with no name. An empty name differs from none: it gives a tab and two
// quotes.
TEST(Conversion, CardNames) {
  const std::string dev = "[V]\n%Acme.Dev1%=D,PCI\\VEN_1234&DEV_0001\n";
  const std::string head = block("D", "1234", "V");
  check({
      {"a plain entry", dev + "[Strings]\nAcme.Dev1=\"Fast Card\"\n",
       head + "dev=0001\t\"Fast Card\"\n"},
      {"indented, blanks around =", dev + "  Acme.Dev1 \t=  \"Fast Card\" ; x\n",
       head + "dev=0001\t\"Fast Card\"\n"},
      {"an entry before the device line", "Acme.Dev1=\"Early\"\n" + dev,
       head + "dev=0001\t\"Early\"\n"},
      {"an empty name", dev + "Acme.Dev1=\"\"\n", head + "dev=0001\t\"\"\n"},
      {"an early good entry wins, later ones are not read",
       "Acme.Dev1=\"early\"\n" + dev + "Acme.Dev1\nAcme.Dev1=\"late\"\n",
       head + "dev=0001\t\"early\"\n"},
      {"malformed entries before and after the device line, in file order",
       "Acme.Dev1=x\n" + dev + "Acme.Dev1\nAcme.Dev1=\"late\"\n", head + "dev=0001\t\"late\"\n",
       "file t.inf, line 1 missing opening quote\nfile t.inf, line 4 missing assignment '='\n"},
      {"a doubled quote ends the name", dev + "Acme.Dev1=\"a\"\"b\"\n", head + "dev=0001\t\"a\"\n"},
      {"8-bit text passes unchanged", dev + "Acme.Dev1=\"Caf\xE9 \xA0\"\n",
       head + "dev=0001\t\"Caf\xE9 \xA0\"\n"},
      {"no entry: no name, no message", dev + "Other=\"x\"\n", head + "dev=0001\n"},
      {"keys match exactly, not as prefixes",
       dev + "Acme.Dev10=\"ten\"\nAcme.Dev1X=\"x\"\nAcme.Dev1 junk = \"junk\"\nAcme.Dev1junk\n"
             "acme.dev1=\"lower\"\nAcme.Dev1=\"one\"\n",
       head + "dev=0001\t\"one\"\n"},
      {"a device line and a comment never match",
       dev + "; Acme.Dev1=\"comment\"\n%Acme.Dev1%=\"quoted\"\n", head + "dev=0001\n"},
      {"malformed entries are reported, a later one supplies the name",
       dev + "\n; c\nAcme.Dev1\nAcme.Dev1=\"\nAcme.Dev1 = "
             "x\"y\"\nAcme.Dev1=\"open\nAcme.Dev1=\"ok\"\n"
             "Acme.Dev1\n",
       head + "dev=0001\t\"ok\"\n",
       "file t.inf, line 5 missing assignment '='\nfile t.inf, line 6 missing opening quote\n"
       "file t.inf, line 7 missing opening quote\nfile t.inf, line 8 missing closing quote\n"},
      {"keys with malformed entries looked up in turn, each with its own name and messages",
       "[V]\n%A%=D,PCI\\VEN_1234&DEV_0001\n%A%=D,PCI\\VEN_1234&DEV_0002\n"
       "%B%=D,PCI\\VEN_1234&DEV_0003\n%B%=D,PCI\\VEN_1234&DEV_0004\n"
       "%A%=D,PCI\\VEN_1234&DEV_0005\n[Strings]\nA\nA=\"a\"\nB=x\n",
       head + "dev=0001\t\"a\"\n    0002\t\"a\"\n    0003\n    0004\n    0005\t\"a\"\n",
       "file t.inf, line 8 missing assignment '='\nfile t.inf, line 8 missing assignment '='\n"
       "file t.inf, line 10 missing opening quote\nfile t.inf, line 10 missing opening quote\n"
       "file t.inf, line 8 missing assignment '='\n"},
      {"a device line with a literal description, and its repeat, are entries too",
       "[V]\n%\"L\"%=D,PCI\\VEN_1234&DEV_0001\n\"L\"=E,PCI\\VEN_5678&DEV_0001\n"
       "\"L\"=E,PCI\\VEN_5678&DEV_0001&SUBSYS_1\n",
       head + "dev=0001\n" + block("E", "5678", "V") + "dev=0001\t\"L\"\n",
       "file t.inf, line 3 missing opening quote\nfile t.inf, line 4 missing opening quote\n"},
      {"an empty key matches only entries that begin with =",
       "[V]\n%%=D,PCI\\VEN_1234&DEV_0001\n[Strings]\nK=\"k\"\n=x\n = \"empty\"\n",
       head + "dev=0001\t\"empty\"\n", "file t.inf, line 5 missing opening quote\n"},
      {"a key that holds = matches nothing", "[V]\n%K=X%=D,PCI\\VEN_1234&DEV_0001\nK=\"k\"\n",
       head + "dev=0001\n"},
      {"keys with blanks inside",
       "[V]\n%Card 1%=D,PCI\\VEN_1234&DEV_0001\nCard=\"no\"\nCard 1 = \"one\"\n",
       head + "dev=0001\t\"one\"\n"},
      // After the 65 lines that no key wants, line 68 comes before any key of its length,
      // first and last letters is wanted, line 70 after one (Kxb): the index meets the two
      // entries in different ways.
      {"early entries of a key stay in file order however the index met them",
       "[V]\n%M%=D,PCI\\VEN_1234&DEV_0001\n" + many_lines("Junk\n", 65) +
           "Kab=\"open\n%Kxb%=D,PCI\\VEN_1234&DEV_0002\nKab=\"named\"\n"
           "%Kab%=D,PCI\\VEN_1234&DEV_0003\n",
       head + "dev=0001\n    0002\n    0003\t\"named\"\n",
       "file t.inf, line 68 missing closing quote\n"},
  });
}

// A description is a run of pieces, %keys% and quoted literals, joined into one name: "Card" and "
// - English" give "Card - English". Blanks between pieces belong to the name, those before "=" do
// not. If one key has no name, the device gets none, even when other pieces do. Text outside the
// pieces, an unclosed piece or a missing "=" means that the line is not a device line, and nothing
// is written for it.
TEST(Conversion, DescriptionForms) {
  // The name of B begins with a blank and a dash, so a joined name shows whether the pieces are
  // put together without anything added.
  const std::string strings = "[Strings]\nA=\"Acme\"\nB=\" - English\"\nC=\"Card\"\n";
  const std::string head = block("I", "10AB", "V");
  auto one = [&](const std::string& device_line) { return "[V]\n" + device_line + "\n" + strings; };
  check({
      {"hardware IDs in any case", one("%C%=I, pci\\ven_10ab&dev_00cd&subsys_00011234"),
       head + "dev=00CD\t\"Card\"\n"},
      {"mixed case", one("%C%=I, Pci\\vEn_10ab&DEV_0001"), head + "dev=0001\t\"Card\"\n"},
      {"a quoted literal", one("\"Acme Fast Card\" = I, PCI\\VEN_10AB&DEV_0001"),
       head + "dev=0001\t\"Acme Fast Card\"\n"},
      {"= and % inside a literal", one("\"A=B 50% Card\"=I, PCI\\VEN_10AB&DEV_0001"),
       head + "dev=0001\t\"A=B 50% Card\"\n"},
      {"an empty literal", one("\"\"=I, PCI\\VEN_10AB&DEV_0001"), head + "dev=0001\t\"\"\n"},
      {"two keys joined", one("%C%%B%=I, PCI\\VEN_10AB&DEV_0001"),
       head + "dev=0001\t\"Card - English\"\n"},
      {"whitespace between pieces kept as written, before = dropped",
       one("%A% \t%C%  \t= I, PCI\\VEN_10AB&DEV_0001"), head + "dev=0001\t\"Acme \tCard\"\n"},
      {"keys and literals", one("%A%\" Turbo\"%B%=I, PCI\\VEN_10AB&DEV_0001"),
       head + "dev=0001\t\"Acme Turbo - English\"\n"},
      {"a key without a name leaves the device unnamed", one("%A%%Z%=I, PCI\\VEN_10AB&DEV_0001"),
       head + "dev=0001\n"},
      {"an empty key among pieces", one("%%\"x\"=I, PCI\\VEN_10AB&DEV_0001"), head + "dev=0001\n"},
      {"the driver and IDs as for any device line",
       one("\"X\" =  Inst A , *PNP_10AB,PCI\\VEN_FFFF&DEV_0002"),
       block("Inst A", "10AB", "V") +
           "dev=FFFF\t\"X\"\n;File \"t.inf\", line\"2\": Invalid DeviceID\n"},
      {"not device lines",
       "[V]\n%C% x = I, PCI\\VEN_10AB&DEV_0001\n\"Acme = I, PCI\\VEN_10AB&DEV_0001\n"
       "%C%%B = I, PCI\\VEN_10AB&DEV_0001\n\"a\"b\"=I, PCI\\VEN_10AB&DEV_0001\n"
       "\"a\" , I, PCI\\VEN_10AB&DEV_0001\nx\"a\"=I, PCI\\VEN_10AB&DEV_0001\n"
       "\"a\"=I, PCI/VEN_10AB&DEV_0001\n\"a\"=I, PC\\VEN_10AB&DEV_0001\n" +
           strings,
       ""},
      {"pieces take part in blocks and repeats like any device line",
       "[V]\n%C%=I, PCI\\VEN_10AB&DEV_0001\n\"Lit\"=I, pci\\ven_10ab&dev_0001&subsys_1\n"
       "\"Lit\"=J, pci\\ven_10ab&dev_0002\n%A%%B%=K, PCI\\VEN_2222&DEV_0002\n" +
           strings,
       head + "dev=0001\t\"Card\"\n    0002\t\"Lit\"\n" + block("K", "2222", "V") +
           "dev=0002\t\"Acme - English\"\n"},
  });
}

// After the field that gave the first device, each further field holding PCI\VEN_ and a second _
// gives a card with the line's driver, section and name. Block and repeat rules apply to these
// cards too, so 0001, 0001, FFFF writes two devices. In the last case the first _ gives vendor
// 0A0B and the second gives 1234 as its device; reading goes on after that field, so the third
// field opens a block for vendor 1234 with device 0002.
TEST(Conversion, CompatibleIdsGiveOneMoreCardEach) {
  const std::string strings = "[Strings]\nK=\"Card\"\n";
  const std::string head = block("D", "1142", "V");
  check({
      {"each later field with PCI\\VEN_ in any case, as if the line were repeated",
       "[V]\n%K%=D, PCI\\VEN_1142&DEV_6422, PCI\\VEN_1142&DEV_6424,pci\\ven_1142&dev_3210\n" +
           strings,
       head + "dev=6422\t\"Card\"\n    6424\t\"Card\"\n    3210\t\"Card\"\n"},
      {"a compatible ID of another vendor opens its own block with the line's driver",
       "[V]\n%K%=D, PCI\\VEN_1142&DEV_6422&SUBSYS_00011142, PCI\\VEN_5678&DEV_0002\n" + strings,
       head + "dev=6422\t\"Card\"\n" + block("D", "5678", "V") + "dev=0002\t\"Card\"\n"},
      {"empty fields and fields without PCI\\VEN_ or a second _ are passed over",
       "[V]\n%K%=D, PCI\\VEN_1142&DEV_3376,,*PNP0A03, PCI\\CC_0200, PCI\\VEN_1142, "
       "PCI\\VEN_1142&DEV_3373\n" +
           strings,
       head + "dev=3376\t\"Card\"\n    3373\t\"Card\"\n"},
      {"the fields end at a ; that begins a comment, not at one in quotes",
       "[V]\n%K%=D, PCI\\VEN_1142&DEV_0001 ; was PCI\\VEN_1142&DEV_0002, PCI\\VEN_1142&DEV_0003\n"
       "%K%=D, PCI\\VEN_1142&DEV_0004, \"a;b\", PCI\\VEN_1142&DEV_0005\n" +
           strings,
       head + "dev=0001\t\"Card\"\n    0004\t\"Card\"\n    0005\t\"Card\"\n"},
      {"repeats and invalid IDs as for any device line",
       "[V]\n%K%=D, PCI\\VEN_1142&DEV_0001, PCI\\VEN_1142&DEV_0001, PCI\\VEN_1142&DEV_FFFF\n" +
           strings,
       head + "dev=0001\t\"Card\"\n    FFFF\t\"Card\"\n;File \"t.inf\", line\"2\": Invalid "
              "DeviceID\n"},
      {"the first ID's own rule is unchanged: a later field after the device's _ is read on",
       "[V]\n%K%=D,*PNP_0A0B,PCI\\VEN_1234&DEV_0001,PCI\\VEN_1234&DEV_0002\n" + strings,
       block("D", "0A0B", "V") + "dev=1234\t\"Card\"\n" + block("D", "1234", "V") +
           "dev=0002\t\"Card\"\n"},
  });
}

// Entries are tried in two steps: those spelled exactly like the key, then those that differ in
// the case of ASCII letters. A malformed exact entry still rules out the second step, so the
// device stays unnamed although aic785x="lower" is there. In the last case the bytes C9 and E9 do
// not match.
TEST(Conversion, KeysInAnotherLetterCase) {
  const std::string dev = "[V]\n%AIC785x%=D,PCI\\VEN_9004&DEV_7850\n[Strings]\n";
  const std::string head = block("D", "9004", "V");
  check({
      {"an entry whose key differs only in case names the card",
       dev + "aic785x = \"Adaptec 7850\"\n", head + "dev=7850\t\"Adaptec 7850\"\n"},
      {"an exact key comes first, wherever it stands",
       dev + "aic785x=\"lower\"\nAIC785X=\"upper\"\nAIC785x=\"exact\"\n",
       head + "dev=7850\t\"exact\"\n"},
      {"a malformed exact entry is still an exact one", dev + "aic785x=\"lower\"\nAIC785x=x\n",
       head + "dev=7850\n", "file t.inf, line 5 missing opening quote\n"},
      {"without an exact key, the first in file order; malformed ones before it are reported",
       dev + "aic785X\naic785x=\"first\"\nAIC785X=\"second\"\n", head + "dev=7850\t\"first\"\n",
       "file t.inf, line 4 missing assignment '='\n"},
      {"only ASCII letters are folded", "[V]\n%Caf\xC9%=D,PCI\\VEN_9004&DEV_7850\ncaf\xE9=\"x\"\n",
       head + "dev=7850\n"},
  });
}

TEST(Conversion, EveryKeyOfADescriptionIsLookedUpInTurn) {
  // Each lookup reports its own malformed entries, in piece order, before the verbose line;
  // a repeated device looks nothing up.
  Converted got = convert(
      "[V]\n%A%\" \"%Z%%B%=D,PCI\\VEN_1234&DEV_0001\n%A%%B%=D,PCI\\VEN_1234&DEV_0001\n"
      "\"Lit\"=D,PCI\\VEN_1234&DEV_0002\n%A%%B%=D,PCI\\VEN_1234&DEV_0003\n"
      "[Strings]\nB\nA=x\nA=\"Acme\"\nB=\"-E\"\n",
      true);
  // Device 0001 has no name because Z has no entry. The second device line repeats 0001 and adds
  // nothing to the map. Device 0003 shows that A and B do find their names after their malformed
  // entries.
  EXPECT_EQ(got.map,
            block("D", "1234", "V") + "dev=0001\n    0002\t\"Lit\"\n    0003\t\"Acme-E\"\n");
  EXPECT_EQ(got.console,
            "Writing drivername \"D\"\n"
            "Writing vendorID \"1234\" and manufacturer name \"V\"\n"
            "file t.inf, line 8 missing opening quote\n"
            "file t.inf, line 7 missing assignment '='\n"
            "Writing deviceID \"0001\" and cardname \"(null)\"\n"
            "Writing deviceID \"0002\" and cardname \"Lit\"\n"
            "file t.inf, line 8 missing opening quote\n"
            "file t.inf, line 7 missing assignment '='\n"
            "Writing deviceID \"0003\" and cardname \"Acme-E\"\n");
}

// Three device lines give two messages: the third repeats device 0002 and looks nothing up. The
// messages are not held back to be shown once for a key, and the one for a device comes before its
// "Writing deviceID" line.
TEST(Conversion, MessagesRepeatAtEveryLookupBeforeTheVerboseLine) {
  Converted got = convert(
      "[V]\n%K%=D,PCI\\VEN_1234&DEV_0001\n%K%=D,PCI\\VEN_1234&DEV_0002\n%K%=D,PCI\\VEN_1234&DEV_"
      "0002\n"
      "[Strings]\nK\n",
      true);
  EXPECT_EQ(got.map, block("D", "1234", "V") + "dev=0001\n    0002\n");
  EXPECT_EQ(got.console,
            "Writing drivername \"D\"\n"
            "Writing vendorID \"1234\" and manufacturer name \"V\"\n"
            "file t.inf, line 6 missing assignment '='\n"
            "Writing deviceID \"0001\" and cardname \"(null)\"\n"
            "file t.inf, line 6 missing assignment '='\n"
            "Writing deviceID \"0002\" and cardname \"(null)\"\n");
}

// A device's lines for its other hardware IDs are passed over, or read as the line before
// them: runs of such lines convert as they do when no line begins as the one before it (a
// different number of blanks before each "=", which changes no reading).
TEST(Conversion, LinesThatRepeatTheOneBeforeConvertAsOnTheirOwn) {
  // Chosen so that lookups end in different ways. A has a name, Bad has two malformed entries and
  // no good one, and B has a name only if the loop below adds an entry for it. The key of %"Lit"%
  // includes the quotes, so device lines that begin with "Lit" are taken as its malformed entries.
  const std::vector<std::string> keys = {"%A%", "%B%", "%Bad%", "\"Lit\"", "%\"Lit\"%", "%A%%B%"};
  // The same device number under two vendors, two devices under one vendor, and an ID whose vendor
  // and device are both invalid.
  const std::vector<std::string> ids = {"PCI\\VEN_1111&DEV_0001", "PCI\\VEN_1111&DEV_0002",
                                        "PCI\\VEN_2222&DEV_0001", "PCI\\VEN_FFFF&DEV_0000"};
  // What may follow the device number. Some endings leave the card as it is, such as the subsystem
  // or revision. The "5" makes a fifth digit, so 0001 is read as 0015. Others add a compatible ID,
  // a comment or a field that gives no card, so a line that begins like the one before it may
  // still mean something else.
  const std::vector<std::string> tails = {"",
                                          "&SUBSYS_12345678",
                                          "&REV_01",
                                          "5",
                                          ",PCI\\VEN_3333&DEV_0003",
                                          " ; c",
                                          ", *PNP",
                                          "&SUBSYS_1,pci\\ven_1111&dev_0002"};
  // The seed is fixed and the standard defines the sequence of mt19937, so a failing round comes
  // back on the next run. Taking the remainder, not a library distribution, keeps the choices the
  // same across standard libraries.
  std::mt19937 random(20261225);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (int round = 0; round < 500; ++round) {
    std::vector<std::string> lines;  // each device line as its key, "=" and the rest
    std::string key = pick(keys), driver = "D", id = pick(ids);
    for (int i = 0; i < 40; ++i) {
      // Values 0 to 2 bring a new hardware ID, 0 also a new key and 1 the other driver. 3 and 4
      // put a header or an entry for B in front of the device line. From 3 upwards key, driver and
      // ID stay as they were, so long runs of near repeats arise, which is what the test needs.
      const unsigned change = random() % 8;
      if (change == 0) key = pick(keys);
      if (change == 1) driver = driver == "D" ? "E" : "D";
      if (change <= 2) id = pick(ids);
      if (change == 3) lines.push_back("[S" + std::to_string(random() % 2) + "]");
      if (change == 4) lines.push_back("B=\"b\"");
      lines.push_back(key + "=" + driver + "," + id + pick(tails));
    }
    std::string repeated, apart;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The first "=" ends the key, as none of the keys above contains one. Headers are marked
      // with npos, so that they are copied unchanged.
      const std::size_t equals = lines[i].front() == '[' ? std::string::npos : lines[i].find('=');
      repeated += lines[i] + "\n";
      // Line i gets i blanks before its "=", so no two device lines begin alike: at i = 2, %A%=D
      // becomes %A%  =D. Headers and the entries for B stay as they are. No line is added or
      // dropped, so line numbers in comments and messages agree between the two texts.
      apart += (equals == std::string::npos || lines[i][0] == 'B'
                    ? lines[i]
                    : lines[i].substr(0, equals) + std::string(i, ' ') + lines[i].substr(equals)) +
               "\n";
    }
    // Added to both texts after the device lines. Bad has one entry without "=" and one without an
    // opening quote, so a lookup of it reports two messages.
    const std::string strings = "[Strings]\nA=\"a\"\nBad\nBad=x\n";
    Converted a = convert(repeated + strings), b = convert(apart + strings);
    // ASSERT ends the test at the first text that differs and prints it, which is enough to repeat
    // the failure by hand.
    ASSERT_EQ(a.map, b.map) << repeated;
    ASSERT_EQ(a.console, b.console) << repeated;
  }
}

// Verbose mode writes each card the plain way, its name looked up and its line put by the
// map writer; outside it, a valid card named by one key is written at once. Texts whose cards
// mostly have keys of their own, in the order of their entries, among shared keys, keys with
// malformed entries or none, several keys and invalid IDs: the maps and the messages about
// malformed entries are the same both ways.
TEST(Conversion, CardsAreWrittenAsVerboseModeWritesThem) {
  // The keys that are not a device's own. S has a malformed entry before its good one, Bad has
  // only a malformed one, and None has no entry. The last joins two keys, and its K1 may have no
  // entry in a given round.
  const std::vector<std::string> others = {"%S%", "%Bad%", "%None%", "\"Lit\"", "%S%%K1%"};
  // The last two are invalid IDs, whose comment lines must also come out the same both ways.
  const std::vector<std::string> devices = {"0001", "0002", "0003", "0000", "FFFF"};
  std::mt19937 random(20261226);
  for (int round = 0; round < 300; ++round) {
    std::string inf = "[M]\n";
    int keys = 0;
    for (int i = 0; i < 30; ++i) {
      // About two lines in three get a new key, numbered in the order of the device lines: K0, K1
      // and so on. The entries are written in that same order further down.
      const std::string key = random() % 3 == 0 ? others[random() % others.size()]
                                                : "%K" + std::to_string(keys++) + "%";
      // Two vendors, one of them rarer, so that blocks are closed and opened again between runs of
      // devices.
      const std::string vendor = random() % 4 == 0 ? "2222" : "1111";
      inf += key + " = D, PCI\\VEN_" + vendor + "&DEV_" + devices[random() % devices.size()] + "\n";
    }
    inf += "[Strings]\nS\nS = \"s\"\nBad = x\n";
    for (int k = 0; k < keys; ++k) {
      // One key in eight has no entry, and one in eight has an entry without a closing quote
      // before its good one. The others have a single good entry whose name contains the key, such
      // as K3 = "kK3", so a name given to the wrong device would show.
      const unsigned form = random() % 8;
      if (form == 0) continue;  // no entry
      const std::string key = "K" + std::to_string(k);
      inf += form == 1 ? key + " = \"no end\n" + key + " = \"k\"\n" : key + " = \"k" + key + "\"\n";
    }
    std::string text = inf;
    text.resize(apply_dos_input_rules(text));
    // Six separate sinks, because the standard output of the two runs differs by the verbose
    // lines. Only the maps and the messages on standard error are compared.
    TextSink plain_map, plain_out, plain_err, verbose_map, verbose_out, verbose_err;
    convert_text(text, "t.inf", false, {plain_map, plain_out, plain_err});
    convert_text(text, "t.inf", true, {verbose_map, verbose_out, verbose_err});
    ASSERT_EQ(sink_text(plain_map), sink_text(verbose_map)) << inf;
    ASSERT_EQ(sink_text(plain_err), sink_text(verbose_err)) << inf;
  }
}

// Does its own setup because convert() fixes the file name and leaves CRLF off in the map's sink.
TEST(Conversion, MapLinesEndInCrLfAndNothingElseChanges) {
  std::string inf = "[V]\r\n%K%=D,PCI\\VEN_1234&DEV_0001\r\nK=\"a\r\nb\"\r\n";
  inf.resize(apply_dos_input_rules(inf));
  TextSink map;
  // Set before the conversion writes anything, and for the map alone; the console keeps its plain
  // \n.
  map.crlf = true;
  TextSink console;
  // The path holds a line feed, to show how it is printed in a message.
  convert_text(inf, "dir\nname.inf", false, {map, console, console});
  // The map's sink is flushed before its text is read, so that the comparison covers everything
  // written to it.
  sink_flush(map);
  // The input lines end in \r\n as well, and the map must still have a single \r before each \n,
  // with no stray one inside the driver or section name.
  EXPECT_EQ(sink_text(map),
            "\r\n;Win95 driver: D. Please replace with your own DOS driver\r\nret=\"D\"\r\n"
            "ven=1234 \"V\"\r\ndev=0001\r\n");
  // On the console a line feed in the path is shown, not obeyed.
  EXPECT_EQ(sink_text(console), "file dir\\x0Aname.inf, line 3 missing closing quote\n");
}

}  // namespace
}  // namespace drvlist
