// What the file fault tests of every platform share: a small INF, its map, an old map that a
// run must not lose, and a temporary folder.
#pragma once

#include <string>

#include "run_binary.h"

namespace drvlist::testing {

inline const std::string kInf =
    "[Acme]\r\n%K%=Inst, PCI\\VEN_10AB&DEV_0001\r\n[Strings]\r\nK=\"Card\"\r\n";
inline const std::string kMap =
    "\r\n;Win95 driver: Inst. Please replace with your own DOS driver\r\nret=\"Inst\"\r\n"
    "ven=10AB \"Acme\"\r\ndev=0001\t\"Card\"\r\n";
inline const std::string kOldMap = "my hand-edited map\r\n";

// A fresh folder, removed with everything in it at the end of its scope.
struct Folder {
  std::string path = make_temp_folder();
  ~Folder() { remove_folder(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace drvlist::testing
