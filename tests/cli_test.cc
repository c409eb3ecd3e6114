// The command line, run through the real binary: switches, file parameters and their errors.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "run_binary.h"

namespace drvlist::testing {
namespace {

// Expected on standard output both when help is asked for and when the number of files is wrong.
// The whole text is compared, so the blank line in front and the two after the options count.
const std::string kUsage =
    "\n"
    "Usage: DRVLIST [options] inffile mapfile\n"
    "\n"
    "Options :  -?\n"
    "           -h\n"
    "           -H  This help information\n"
    "           -v\n"
    "           -V  Verbose mode\n"
    "           -u  Update the map, keeping the DOS drivers written in it\n"
    "\n"
    "\n"
    "This program looks in the .inf-file you named, for PCI-\n"
    "cards. When he find information about a PCI-card, he\n"
    "looks what its Windows95 driver, VendorID and DeviceID are\n"
    "and who the manufacturer is. That information does he write\n"
    "in the map-file you named. So you can easily see what driver\n"
    "you need for your PCI-card.\n";

// Goes to standard error while the usage text goes to standard output, so a case with a wrong
// count expects both.
const std::string kWrongCount = "\nInvalid number of file-parameters!\n";

// The comparison includes the \r\n endings. Device 0002 has no card name, so its line stops after
// the ID, without the tab and quoted name that 0001 has.
const std::string kWorkedMap =
    "\r\n"
    ";Win95 driver: AcmeInst. Please replace with your own DOS driver\r\n"
    "ret=\"AcmeInst\"\r\n"
    "ven=10AB \"Acme\"\r\n"
    "dev=0001\t\"Acme Fast Card\"\r\n"
    "    0002\r\n";

// Console lines end in a plain \n, unlike those of the map. A device without a name is logged as
// "(null)".
const std::string kWorkedVerbose =
    "Writing drivername \"AcmeInst\"\n"
    "Writing vendorID \"10AB\" and manufacturer name \"Acme\"\n"
    "Writing deviceID \"0001\" and cardname \"Acme Fast Card\"\n"
    "Writing deviceID \"0002\" and cardname \"(null)\"\n";

const std::string kCreated = "\nCreated \"out.map\".\n";

// One run of the program and what it must leave behind. The two streams are given without the
// banner, which is checked apart through banner_ok.
struct CliCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::string map;  // expected out.map afterwards; "-" when it must not exist
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temp_folder();
    // Stops before the copy below, which with an empty folder name would go to "/in.inf" in the
    // root folder.
    ASSERT_FALSE(folder_.empty());
    write_file(folder_ + "/in.inf", read_file(DRVLIST_DATA "/worked.inf"));
  }
  void TearDown() override { remove_folder(folder_); }

  // Runs the cases one after another in the same folder. The EXPECT checks let later cases run
  // after a failure, and the label shows which command line failed.
  void check(const std::vector<CliCase>& cases) {
    for (const CliCase& c : cases) {
      std::string label;
      // The brackets keep an empty argument visible, as " []".
      for (const std::string& arg : c.args)
        label += " [" + arg + "]";
      // A map left by the case before would break a "-" case, or hide that this run wrote nothing.
      // Removing a file that does not exist is no error.
      std::filesystem::remove(folder_ + "/out.map");
      BinaryRun run = run_drvlist(c.args, folder_);
      EXPECT_TRUE(run.banner_ok) << label;
      EXPECT_EQ(run.out, c.out) << label;
      EXPECT_EQ(run.err, c.err) << label;
      EXPECT_EQ(run.status, c.status) << label;
      if (c.map == "-") {
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/out.map")) << label;
      } else {
        EXPECT_EQ(read_file(folder_ + "/out.map"), c.map) << label;
      }
    }
  }

  std::string folder_;
};

// After a single dash or slash the first letter decides, so "-help" acts as "-h". Order matters
// against bad switches: "-h -x" prints the help, while "-x -h" is an error. Three files followed
// by "/H" give no complaint about their number, so help comes before that check.
TEST_F(CommandLine, HelpEndsTheProgramWhereverItStands) {
  check({
      {{}, kUsage, "", 0, "-"},
      {{"-?"}, kUsage, "", 0, "-"},
      {{"/?"}, kUsage, "", 0, "-"},
      {{"-h"}, kUsage, "", 0, "-"},
      {{"-H"}, kUsage, "", 0, "-"},
      {{"/h"}, kUsage, "", 0, "-"},
      {{"-help"}, kUsage, "", 0, "-"},
      {{"in.inf", "-h"}, kUsage, "", 0, "-"},
      {{"in.inf", "out.map", "x", "/H"}, kUsage, "", 0, "-"},
      {{"-v", "in.inf", "out.map", "-?"}, kUsage, "", 0, "-"},
      {{"-h", "-x"}, kUsage, "", 0, "-"},
      {{"--help"}, kUsage, "", 0, "-"},
      {{"in.inf", "out.map", "--help"}, kUsage, "", 0, "-"},
      {{"--verbose", "--help", "in.inf"}, kUsage, "", 0, "-"},
  });
}

// Unlike help, this outranks even a bad switch that stands before it: "-x --version" ends with
// status 0. The banner must be absent here, so the cases cannot go through check(), which demands
// it.
TEST_F(CommandLine, VersionAnswersAloneWhateverElseTheLineHolds) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"},
           {"in.inf", "out.map", "--version"},
           {"-x", "--version"},
           {"--version", "-h"},
           {"--verb", "one", "two", "three", "--version"},
       }) {
    std::filesystem::remove(folder_ + "/out.map");
    BinaryRun run = run_drvlist(args, folder_);
    EXPECT_FALSE(run.banner_ok) << args.size();
    EXPECT_EQ(run.out, "drvlist 2.05\n") << args.size();
    EXPECT_EQ(run.err, "") << args.size();
    EXPECT_EQ(run.status, 0) << args.size();
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/out.map")) << args.size();
  }
}

// Names after two dashes must match in full and in lower case, so "--verb" and "--HELP" fail.
// "--jobs=" needs plain digits within its range: 0, 300 and 2560 are refused, as are "+2" and no
// digits. No usage text is printed and no map is made, even when both files are given.
TEST_F(CommandLine, InvalidSwitchesQuoteTheWholeArgument) {
  check({
      {{"-x"}, "", "Invalid parameter \"-x\"!\n", 255, "-"},
      {{"-"}, "", "Invalid parameter \"-\"!\n", 255, "-"},
      {{"/"}, "", "Invalid parameter \"/\"!\n", 255, "-"},
      {{"-x", "-h"}, "", "Invalid parameter \"-x\"!\n", 255, "-"},
      {{"in.inf", "out.map", "/quiet"}, "", "Invalid parameter \"/quiet\"!\n", 255, "-"},
      {{"-x", "--help"}, "", "Invalid parameter \"-x\"!\n", 255, "-"},
      {{"--verb"}, "", "Invalid parameter \"--verb\"!\n", 255, "-"},
      {{"--"}, "", "Invalid parameter \"--\"!\n", 255, "-"},
      {{"--HELP", "in.inf", "out.map"}, "", "Invalid parameter \"--HELP\"!\n", 255, "-"},
      {{"--help=x"}, "", "Invalid parameter \"--help=x\"!\n", 255, "-"},
      {{"--versions"}, "", "Invalid parameter \"--versions\"!\n", 255, "-"},
      {{"--jobs=0", "in.inf", "out.map"}, "", "Invalid parameter \"--jobs=0\"!\n", 255, "-"},
      {{"--jobs=x"}, "", "Invalid parameter \"--jobs=x\"!\n", 255, "-"},
      {{"--jobs=+2"}, "", "Invalid parameter \"--jobs=+2\"!\n", 255, "-"},
      {{"--jobs=300"}, "", "Invalid parameter \"--jobs=300\"!\n", 255, "-"},
      {{"--jobs=2560"}, "", "Invalid parameter \"--jobs=2560\"!\n", 255, "-"},
      {{"--jobs"}, "", "Invalid parameter \"--jobs\"!\n", 255, "-"},
      {{"--jobs="}, "", "Invalid parameter \"--jobs=\"!\n", 255, "-"},
  });
}

// 256 is still accepted, and the leading zero of "08" is harmless, which it would not be if the
// number were read as octal.
TEST_F(CommandLine, JobsAreAcceptedAndChangeNothingForOneInf) {
  check({
      {{"--jobs=1", "in.inf", "out.map"}, kCreated, "", 0, kWorkedMap},
      {{"in.inf", "--jobs=256", "out.map"}, kCreated, "", 0, kWorkedMap},
      {{"in.inf", "out.map", "--jobs=08"}, kCreated, "", 0, kWorkedMap},
  });
}

// Switches do not count as files, so "-v /V" has none. "/v/x" does count, which makes three with
// the two names after it.
TEST_F(CommandLine, NeedsExactlyTwoFileParameters) {
  check({
      {{"in.inf"}, kUsage, kWrongCount, 255, "-"},
      {{"in.inf", "out.map", "third"}, kUsage, kWrongCount, 255, "-"},
      {{"-v", "/V"}, kUsage, kWrongCount, 255, "-"},
      // An argument with a further "/" is a path, not a switch.
      {{"/tmp/in.inf"}, kUsage, kWrongCount, 255, "-"},
      {{"/v/x", "in.inf", "out.map"}, kUsage, kWrongCount, 255, "-"},
  });
}

// The verbose lines come before the closing message, and the map is the same with or without them.
// "/Vx" is verbose because of its first letter.
TEST_F(CommandLine, SwitchesMayStandBeforeBetweenOrAfterTheFiles) {
  check({
      {{"in.inf", "out.map"}, kCreated, "", 0, kWorkedMap},
      {{"-v", "in.inf", "out.map"}, kWorkedVerbose + kCreated, "", 0, kWorkedMap},
      {{"in.inf", "/V", "out.map"}, kWorkedVerbose + kCreated, "", 0, kWorkedMap},
      {{"in.inf", "out.map", "-verbose"}, kWorkedVerbose + kCreated, "", 0, kWorkedMap},
      {{"/Vx", "./in.inf", "out.map"}, kWorkedVerbose + kCreated, "", 0, kWorkedMap},
      {{"in.inf", "--verbose", "out.map"}, kWorkedVerbose + kCreated, "", 0, kWorkedMap},
  });
}

// An empty name is counted and then fails on opening, not in the count of files. In the first case
// out.map is compared with empty contents; in the second it must not exist.
TEST_F(CommandLine, AnEmptyArgumentIsAFileParameter) {
  check({
      {{"", "out.map"}, "", "Error opening \"\" in read mode.\n", 255, ""},
      {{"in.inf", ""}, "", "Error opening \"\" in write mode\n", 255, "-"},
  });
}

// Written without check(), which looks for the map only directly in folder_.
TEST_F(CommandLine, AbsoluteAndLongPathsAreFiles) {
  std::string deep = folder_;
  std::string relative = ".";
  // Both names grow by the same 26 characters a turn until the absolute one reaches 300. They mean
  // the same folder because the program is run in folder_.
  while (deep.size() < 300) {
    relative += "/a-rather-long-folder-name";
    deep += "/a-rather-long-folder-name";
  }
  std::filesystem::create_directories(deep);
  std::string map = relative + "/out.map";
  BinaryRun run = run_drvlist({folder_ + "/in.inf", map}, folder_);
  // The message must quote the long path as it was given, without cutting it.
  EXPECT_EQ(run.out, "\nCreated \"" + map + "\".\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(deep + "/out.map"), kWorkedMap);
}

}  // namespace
}  // namespace drvlist::testing
