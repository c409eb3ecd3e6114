// The shortcut of the device-line reading for the common form, held to the plain reading of
// every rule on lines made of the pieces that decide it.
#include "map/device_line.h"
#include "map/common_device_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace drvlist {
namespace {

std::string pick(std::mt19937& random, const std::vector<std::string>& choices) {
  return choices[random() % choices.size()];
}

std::string generated_line(std::mt19937& random) {
  // Long keys and drivers, and whitespace of every kind, around the pieces: the pieces up to
  // the first "," end within the first 32 bytes, the first 64, or after them.
  std::string line = pick(
      random, {"%K%", "\"Lit\"", "%A%%B%", "%K% ", "%", "%K%x", "", "%Vendor0.Device0123456789%",
               "%K=X%", "%A% %B%", "%Vendor0.Device0123456789.PCI-Express.x1%"});
  line += pick(random, {"=", " = ", "\t=", "", "\v\f=\r", " =_", "       =  "});
  line += pick(random, {"Drv", " Drv ", "", "a_b", "D%", "Vendor0.Install0123456789.ndi", " \v",
                        "Vendor0.Install0123456789.ndi.NTamd64.10.0  "});
  line += pick(random, {",", ", ", ",\t", " ,", ",_ ", "", ",,", ",\f\r"});
  int ids = 1 + static_cast<int>(random() % 2);
  for (int i = 0; i < ids; ++i) {
    if (i > 0) line += pick(random, {",", ", ", ";", ""});
    line += pick(random, {"PCI\\VEN_", "pci\\ven_", "PcI\\vEn_", "PCI\\VEN", "*PNP_0A0B,PCI\\VEN_",
                          "PCI\\VE", "PCI|VEN_", "_"});
    line += pick(random, {"1234", "12", "12345", "", "ZZ", "abcd", "FFFF"});
    line += pick(random, {"&DEV_", "&DEV", "_", "&SUBSYS_", "&_EV_", "&D_V_", "", "&DEV__", "_DEV_",
                          "&DV_"});
    line += pick(random,
                 {"0001", "1", "", "0001&SUBSYS_00011234", "0001&REV_01", "x", "00012", "0001A"});
  }
  line += pick(random, {"", " ; PCI\\VEN_9999&DEV_9999", ",PCI\\VEN_1234&DEV_0002", " "});
  return line;
}

void expect_same_view(std::string_view a, std::string_view b, const std::string& line) {
  EXPECT_EQ(a.data(), b.data()) << line;
  EXPECT_EQ(a.size(), b.size()) << line;
}

void expect_same_reading(const DeviceLine& fast, const DeviceLine& plain, const std::string& line) {
  EXPECT_EQ(fast.stage, plain.stage) << line;
  expect_same_view(fast.description, plain.description, line);
  expect_same_view(fast.driver, plain.driver, line);
  expect_same_view(fast.after_device, plain.after_device, line);
  EXPECT_EQ(fast.vendor, plain.vendor) << line;
  EXPECT_EQ(fast.device, plain.device) << line;
  EXPECT_EQ(fast.one_key, plain.one_key) << line;
}

TEST(DeviceLine, TheShortcutReadsEveryLineAsThePlainRulesDo) {
  std::mt19937 random(20261224);
  for (int round = 0; round < 20000; ++round) {
    const std::string line = generated_line(random);
    expect_same_reading(read_device_line(line), read_device_line_plainly(line), line);
  }
}

// A run of lines, each the one before cut anywhere and given another end (a hex digit or
// not, a compatible ID, a comment, a SUBSYS ID), read as the scan reads them: a line that
// repeats the last decided one is read as that one was. Every reading is the plain one.
TEST(DeviceLine, ARepeatedLineReadsAsThePlainRulesDo) {
  std::mt19937 random(20261225);
  const std::vector<std::string> ends = {
      "",  "1", "a", "G", "&SUBSYS_00011234", ",PCI\\VEN_1234&DEV_0002",
      ";", " ", "_", "%", "&REV_01",          ",x"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::string> lines = {generated_line(random)};
    for (int i = 0; i < 8; ++i) {
      const std::string& before = lines[random() % lines.size()];
      lines.push_back(before.substr(0, random() % (before.size() + 1)) + pick(random, ends));
    }
    LastDeviceLine last;
    for (const std::string& line : lines) {
      expect_same_reading(read_device_line(line, last, repeats_last_line(line, last)),
                          read_device_line_plainly(line), line);
    }
  }
}

}  // namespace
}  // namespace drvlist
