// Generated INF files of the shapes the benchmark measures, made from nothing but a shape
// name and a count of device lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace drvlist::bench {

// realistic     a [Manufacturer] section, one models section per vendor (8 to 64 vendors),
//               every device listed twice (again with a SUBSYS id), blanks around "=", install
//               sections and a [Strings] section with one description per device, CR LF
// blank_keys    keys with blanks inside that share their first word ("Card 1", "Card 2", ...)
// malformed     many malformed string entries that no key matches, and a few that every
//               device line's key matches
// alternating   every device line opens a new vendor block
// long_lines    lines of over 511 characters, and long runs of comment and blank lines
// no_devices    an INF of the realistic size with no device lines at all
const std::vector<std::string_view>& shape_names();

// The INF text of a shape with about `devices` device lines; empty for an unknown shape.
std::string generate_inf(std::string_view shape, std::size_t devices);

}  // namespace drvlist::bench
