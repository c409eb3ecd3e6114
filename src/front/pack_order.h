// The order in which the INF files of a driver pack (a folder given as the INF parameter) go
// into its map: by their path below the folder, part by part (folder names, then the file
// name). Two parts compare by their bytes with A-Z folded to lower case; a part that is a
// prefix of another comes first; a tie is broken by the raw bytes. The order is the same on
// every system, whatever order the system lists the files in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drvlist {

// An INF file of a pack, by its path below the pack's folder: UTF-8 names, folders first.
struct PackPath {
  std::vector<std::string> parts;
  // Where the system names files in UTF-16 (Windows): the file's full name as the folder's
  // listing gave it, which it is opened by (UTF-8 cannot hold every UTF-16 name). Else empty.
  std::u16string system_name = {};
};

// Below zero when part `a` comes before `b`, zero when they are the same bytes, above zero
// when it comes after.
int compare_pack_parts(std::string_view a, std::string_view b);

// Whether `a` comes before `b` in a pack's map.
bool comes_before(const PackPath& a, const PackPath& b);

// Whether a file name ends in ".inf" in any letter case.
bool is_inf_name(std::string_view name);

}  // namespace drvlist
