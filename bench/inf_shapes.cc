/*
 * Builds the benchmark's INF texts in memory from fixed rules, so the same shape and count give
 * the same bytes. generate_inf picks a builder by name. Three shapes share models_and_strings and
 * differ in their key function or in whether the hardware IDs are PCI ones; the other three write
 * a single models section and its [Strings] themselves. The names in shape_names must match the
 * comparisons in generate_inf, or a listed shape would come out empty.
 */
#include "inf_shapes.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

namespace drvlist::bench {

namespace {

// The mask keeps the result at four digits, so it fits the buffer, and larger values wrap: 0x10001
// gives "0001".
std::string hex4(std::size_t value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value & 0xFFFF));
  return digits;
}

// Joins pieces; also keeps g++ 12 from a false -Wrestrict on "literal" + std::string.
std::string cat(std::initializer_list<std::string_view> pieces) {
  std::string joined;
  for (std::string_view piece : pieces)
    joined.append(piece);
  return joined;
}

// The content must not bring its own line end; CR LF is added here.
void line(std::string& text, std::string_view content) {
  text.append(content);
  text.append("\r\n");
}

// One vendor per 2000 device lines, within limits: 10000 lines give 8 (not 5), 100000 give 50, and
// 1000000 give 64 (not 500).
std::size_t vendor_count(std::size_t devices) {
  return std::clamp<std::size_t>(devices / 2000, 8, 64);
}

// A [Manufacturer] section, a models section per vendor with each device listed twice, the
// install sections and the [Strings] section. `key` names device d of vendor v.
template <typename KeyOf>
std::string models_and_strings(std::size_t devices, KeyOf key, bool with_devices = true) {
  const std::size_t vendors = vendor_count(devices);
  // Halved because each device takes two lines: 100000 lines over 50 vendors make 1000 devices
  // each. The division rounds down, so the total can fall a little short, and the minimum of 1
  // keeps every section filled for tiny counts.
  const std::size_t per_vendor = std::max<std::size_t>(devices / 2 / vendors, 1);
  std::string text;
  line(text, "; Generated INF file for the drvlist benchmark");
  line(text, "[Version]");
  line(text, "Signature = \"$CHICAGO$\"");
  line(text, "Class     = Net");
  line(text, "");
  line(text, "[Manufacturer]");
  for (std::size_t v = 0; v < vendors; ++v) {
    line(text, cat({"%Vendor", std::to_string(v), "% = Vendor", std::to_string(v)}));
  }
  for (std::size_t v = 0; v < vendors; ++v) {
    line(text, "");
    line(text, "[Vendor" + std::to_string(v) + "]");
    const std::string vendor_id = hex4(0x1000 + v);
    for (std::size_t d = 0; d < per_vendor; ++d) {
      const std::string hw = "PCI\\VEN_" + vendor_id + "&DEV_" + hex4(d + 1);
      // The remainder spreads the devices over Install0 to Install3, the four install sections
      // written for each vendor further down; the two counts must agree.
      const std::string start = cat({"%", key(v, d), "% = Vendor", std::to_string(v), ".Install",
                                     std::to_string(d % 4), ".ndi, "});
      // These lines keep the key and install name but hold no "PCI\VEN", so the converter does not
      // take them for device lines.
      if (!with_devices) {
        line(text, start + "ISAPNP\\" + vendor_id + hex4(d + 1));
        line(text, start + "ISAPNP\\" + vendor_id + hex4(d + 1) + "&REV_01");
        continue;
      }
      line(text, start + hw + "&REV_01");
      // Same vendor and device as the line above, so this one repeats its card. For d = 3 of
      // vendor 0 the ID is SUBSYS_00151000.
      line(text, start + hw + "&SUBSYS_" + hex4(d * 7) + vendor_id + "&REV_01");
    }
  }
  for (std::size_t v = 0; v < vendors; ++v) {
    for (std::size_t i = 0; i < 4; ++i) {
      const std::string name = cat({"Vendor", std::to_string(v), ".Install", std::to_string(i)});
      line(text, "");
      line(text, "[" + name + ".ndi]");
      line(text, "AddReg          = " + name + ".reg, Common.reg");
      line(text, "CopyFiles       = " + name + ".files");
      line(text, "DeviceID        = \"PCI\\VEN_" + hex4(0x1000 + v) + "\"");
      line(text, "[" + name + ".reg]");
      line(text, "HKR, Ndi,            Service,    0, \"vnd" + std::to_string(v) + "\"");
      line(text, "HKR, Ndi\\Interfaces, UpperRange, 0, \"ndis3\"");
    }
  }
  line(text, "");
  line(text, "[Strings]");
  for (std::size_t v = 0; v < vendors; ++v) {
    line(text, "Vendor" + std::to_string(v) + " = \"Vendor number " + std::to_string(v) + "\"");
    for (std::size_t d = 0; d < per_vendor; ++d) {
      // The key must come from the same function with the same v and d as in the models section,
      // or the device line would find no description.
      line(text, key(v, d) + " = \"Vendor " + std::to_string(v) +
                     " Gigabit PCI Express network adapter, model " + std::to_string(d) +
                     " (rev. 01)\"");
    }
  }
  return text;
}

std::string numbered_key(std::size_t v, std::size_t d) {
  return "Vendor" + std::to_string(v) + ".Dev" + std::to_string(d + 1);
}

std::string realistic(std::size_t devices) {
  return models_and_strings(devices, numbered_key);
}

std::string no_devices(std::size_t devices) {
  return models_and_strings(devices, numbered_key, false);
}

// The factor keeps numbers of different vendors apart as long as a vendor has at most 100000
// devices: the first card of vendor 1 is "Card 100001".
std::string blank_keys(std::size_t devices) {
  return models_and_strings(devices, [](std::size_t v, std::size_t d) {
    return "Card " + std::to_string(v * 100000 + d + 1);
  });
}

std::string malformed(std::size_t devices) {
  std::string text;
  line(text, "[Vendor]");
  for (std::size_t d = 0; d < devices; ++d) {
    // Even lines all want the one key "Shared"; odd lines want a key of their own.
    const std::string key = d % 2 == 0 ? "Shared" : "Dev" + std::to_string(d);
    line(text, cat({"%", key, "% = Install, PCI\\VEN_8086&DEV_", hex4(d + 1)}));
  }
  line(text, "[Strings]");
  for (std::size_t d = 0; d < devices; ++d) {
    const std::string n = std::to_string(d);
    // Of the odd device keys, only those with remainder 3 get a proper entry: Dev3 does, while
    // Dev1 meets just "Junk1X", which has no "=". The remainder 2 entries have a second word
    // between the name and the "=".
    switch (d % 4) {
      case 0:
        line(text, "Junk" + n + " = no quotes at all");
        break;
      case 1:
        line(text, "Junk" + n + "X");
        break;
      case 2:
        line(text, "Dev" + n + " junk = \"not this one\"");
        break;
      default:
        line(text, "Dev" + n + "=\"Device " + n + "\"");
        break;
    }
  }
  // Two broken entries for the key that half the device lines want come before the good one, so a
  // reader must get past both to find the description.
  line(text, "Shared");
  line(text, "Shared = \"unterminated");
  line(text, "Shared = \"Shared card\"");
  return text;
}

std::string alternating(std::size_t devices) {
  std::string text;
  line(text, "[Vendors]");
  for (std::size_t d = 0; d < devices; ++d) {
    const std::string vendor = hex4(0x1000 + (d % 2));
    line(text, cat({"%Dev", std::to_string(d), "% = Install, PCI\\VEN_", vendor, "&DEV_",
                    hex4(d / 2 + 1)}));
  }
  line(text, "[Strings]");
  for (std::size_t d = 0; d < devices; ++d) {
    line(text, "Dev" + std::to_string(d) + " = \"Alternating card " + std::to_string(d) + "\"");
  }
  return text;
}

std::string long_lines(std::size_t devices) {
  std::string text;
  // Over 511 characters, so each long line reads as two; one in twenty lines of each kind.
  const std::string padding(520, 'x');
  line(text, "[Vendor]");
  for (std::size_t d = 0; d < devices; ++d) {
    // The remainders 0, 5 and 3 put the long comment, the long device line and the long
    // description on different devices, so no device combines them.
    if (d % 20 == 0) {
      line(text, ";" + padding);
      for (int i = 0; i < 8; ++i)
        line(text, i % 2 == 0 ? "" : "; -------------------------");
    }
    std::string device =
        cat({"%Dev", std::to_string(d), "% = Install, PCI\\VEN_8086&DEV_", hex4(d)});
    // The padding follows a ";", so the excess length is all comment and the hardware ID stays
    // within the first part of the line.
    if (d % 20 == 5) device += " ; " + padding;
    line(text, device);
  }
  line(text, "[Strings]");
  for (std::size_t d = 0; d < devices; ++d) {
    std::string name = "Card " + std::to_string(d);
    if (d % 20 == 3) name += std::string(520, 'n');
    line(text, "Dev" + std::to_string(d) + " = \"" + name + "\"");
  }
  return text;
}

}  // namespace

// The list is built on the first call, so it is ready even for a caller that runs before main, as
// the benchmark's registration does.
const std::vector<std::string_view>& shape_names() {
  static const std::vector<std::string_view> names = {"realistic",   "blank_keys", "malformed",
                                                      "alternating", "long_lines", "no_devices"};
  return names;
}

std::string generate_inf(std::string_view shape, std::size_t devices) {
  if (shape == "realistic") return realistic(devices);
  if (shape == "blank_keys") return blank_keys(devices);
  if (shape == "malformed") return malformed(devices);
  if (shape == "alternating") return alternating(devices);
  if (shape == "long_lines") return long_lines(devices);
  if (shape == "no_devices") return no_devices(devices);
  return {};
}

}  // namespace drvlist::bench
