/*
 * Orders pack paths and recognises INF names without the locale, folding only A-Z so that other
 * bytes, UTF-8 ones included, compare by value.
 */
#include "front/pack_order.h"

#include <algorithm>

namespace drvlist {

namespace {

unsigned char folded(char byte) {
  // Unsigned, so bytes from 0x80 up sort after ASCII instead of as negative values.
  unsigned char value = static_cast<unsigned char>(byte);
  return value >= 'A' && value <= 'Z' ? static_cast<unsigned char>(value + ('a' - 'A')) : value;
}

int raw_compare(std::string_view a, std::string_view b) {
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

int compare_pack_parts(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    unsigned char x = folded(a[i]);
    unsigned char y = folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the parts differ at most in case: "A.inf" precedes "a.inf" (65 < 97), so
  // zero means identical bytes.
  return raw_compare(a, b);
}

bool comes_before(const PackPath& a, const PackPath& b) {
  std::size_t common = std::min(a.parts.size(), b.parts.size());
  for (std::size_t i = 0; i < common; ++i) {
    int order = compare_pack_parts(a.parts[i], b.parts[i]);
    if (order != 0) return order < 0;
  }
  // Equal paths give false, as a strict ordering for sorting requires.
  return a.parts.size() < b.parts.size();
}

bool is_inf_name(std::string_view name) {
  // Keeps size() - 4 below from wrapping round.
  if (name.size() < 4) return false;
  std::string_view end = name.substr(name.size() - 4);
  return end[0] == '.' && folded(end[1]) == 'i' && folded(end[2]) == 'n' && folded(end[3]) == 'f';
}

}  // namespace drvlist
