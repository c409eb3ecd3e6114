// The order of a driver pack's INF files: part by part, A-Z folded, a prefix first, ties by
// the raw bytes.
#include "front/pack_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace drvlist {
namespace {

TEST(PackOrder, PartsCompareFoldedThenRaw) {
  struct Row {
    const char* a;
    const char* b;
    int order;
  };
  const Row rows[] = {
      {"a.inf", "b.inf", -1},
      {"B.INF", "a.inf", 1},   // folded: b after a, though 'B' < 'a' in bytes
      {"A.INF", "a.inf", -1},  // the same folded: the raw bytes decide
      {"a.inf", "a.inf", 0},
      {"net", "net2", -1},  // a prefix comes first
      {"net", "net.inf", -1},
      {"Z", "[", 1},                 // folded to z, after [, though Z comes before [ in bytes
      {"\xc3\xa9.inf", "e.inf", 1},  // bytes past ASCII are not folded
      {"", "a", -1},
  };
  for (const Row& row : rows) {
    int order = compare_pack_parts(row.a, row.b);
    EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, row.order) << row.a << " against " << row.b;
    int reverse = compare_pack_parts(row.b, row.a);
    EXPECT_EQ(reverse < 0 ? -1 : reverse > 0 ? 1 : 0, -row.order) << row.b << " against " << row.a;
  }
}

TEST(PackOrder, PathsGoPartByPartWhateverTheListingOrder) {
  std::vector<PackPath> paths = {{{"sub", "C.Inf"}}, {{"b.inf"}},   {{"A.INF"}},
                                 {{"Sub", "a.inf"}}, {{"sub.inf"}}, {{"a.inf"}}};
  const std::vector<std::vector<std::string>> expected = {
      {"A.INF"}, {"a.inf"}, {"b.inf"}, {"Sub", "a.inf"}, {"sub", "C.Inf"}, {"sub.inf"}};
  std::sort(paths.begin(), paths.end(), comes_before);
  do {
    std::vector<PackPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end(), comes_before);
    std::vector<std::vector<std::string>> got;
    for (const PackPath& path : sorted)
      got.push_back(path.parts);
    ASSERT_EQ(got, expected);
  } while (std::next_permutation(paths.begin(), paths.end(), comes_before));
}

TEST(PackOrder, InfNamesEndInDotInfInAnyCase) {
  for (const char* name : {"a.inf", "B.INF", "c.Inf", ".inf"})
    EXPECT_TRUE(is_inf_name(name)) << name;
  for (const char* name : {"a.inf.txt", "inf", "a.in", "a_inf", "a.inff", ""})
    EXPECT_FALSE(is_inf_name(name)) << name;
}

}  // namespace
}  // namespace drvlist
