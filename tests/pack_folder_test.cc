// Listing a driver pack: which files below a folder are its INF files, in the pack's order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "front/platform.h"

namespace drvlist {
namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own under the system's temporary folder, and the destructor
// removes it even when an ASSERT leaves the test early. A Pack must not be copied: the first copy
// to go would delete the folder under the other.
struct Pack {
  fs::path root;
  Pack() {
    std::random_device random;
    root = fs::temp_directory_path() / ("drvlist-pack-" + std::to_string(random()));
    fs::create_directories(root);
  }
  ~Pack() {
    // With an error_code, remove_all reports a failure instead of throwing; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  void file(const std::string& name) {
    // An ofstream creates no folders, so those in the name are made first: "sub/deeper/d.inf"
    // needs sub/deeper.
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name) << "[Acme]\n";
  }
};

// The parts are joined with '/' on every platform, {"sub", "C.Inf"} giving "sub/C.Inf", and the
// listing's order is kept because the test checks it.
std::vector<std::string> listed(const Pack& pack) {
  PackListing listing;
  EXPECT_EQ(list_pack(pack.root.string().c_str(), listing), PackResult::listed);
  std::vector<std::string> paths;
  for (const PackPath& path : listing.files) {
    std::string joined;
    for (const std::string& part : path.parts)
      joined += (joined.empty() ? "" : "/") + part;
    paths.push_back(joined);
  }
  return paths;
}

TEST(PackFolder, ListsTheInfFilesAtAnyDepthInThePacksOrder) {
  Pack pack;
  // e.inf is a folder here: its name must not get it listed as a file, while f.inf inside it must
  // be found.
  for (const char* name : {"sub/deeper/d.inf", "b.inf", "notes.txt", "x.inf.txt", "sub/C.Inf",
                           "A.INF", "e.inf/f.inf"}) {
    pack.file(name);
  }
  fs::create_directories(pack.root / "empty");
  std::vector<std::string> expected = {"A.INF", "b.inf", "e.inf/f.inf", "sub/C.Inf",
                                       "sub/deeper/d.inf"};
  // Each link is tried only if the one before it was made; where the first cannot be created, the
  // five names above stay the expectation.
  std::error_code links;
  fs::create_directory_symlink(pack.root / "sub", pack.root / "linked", links);  // not entered
  if (!links) fs::create_symlink(pack.root / "b.inf", pack.root / "link.inf", links);
  if (!links) fs::create_directory_symlink(pack.root / "sub", pack.root / "dir.inf", links);
  if (!links) fs::create_symlink(pack.root / "missing", pack.root / "gone.inf", links);
  if (!links) {
    // A link to a file is listed, and a dangling one (reading it will fail with its name); a
    // link to a folder is neither entered nor listed.
    expected = {"A.INF",    "b.inf",     "e.inf/f.inf",     "gone.inf",
                "link.inf", "sub/C.Inf", "sub/deeper/d.inf"};
  }
  EXPECT_EQ(listed(pack), expected);
}

TEST(PackFolder, AFolderGivenAsALinkIsEntered) {
  Pack pack;
  pack.file("real/a.inf");
  std::error_code link;
  fs::create_directory_symlink(pack.root / "real", pack.root / "given", link);
  if (link) GTEST_SKIP() << "no symbolic links here";
  PackListing listing;
  ASSERT_EQ(list_pack((pack.root / "given").string().c_str(), listing), PackResult::listed);
  ASSERT_EQ(listing.files.size(), 1u);
  EXPECT_EQ(listing.files[0].parts, std::vector<std::string>{"a.inf"});
}

TEST(PackFolder, AFileOrAMissingNameIsNoFolder) {
  Pack pack;
  pack.file("a.inf");
  PackListing listing;
  EXPECT_EQ(list_pack((pack.root / "a.inf").string().c_str(), listing), PackResult::not_a_folder);
  EXPECT_EQ(list_pack((pack.root / "missing").string().c_str(), listing), PackResult::not_a_folder);
}

}  // namespace
}  // namespace drvlist
