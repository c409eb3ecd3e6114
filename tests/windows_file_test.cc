// File faults that only Windows has: another program holding the map open, and the map as the
// target of the console's own redirection.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_fixtures.h"

namespace drvlist::testing {
namespace {

// The map held open by another program that shares what `share` says.
struct HeldOpen {
  HANDLE handle;
  // Opens only a file that already exists, so the tests write the map first. A failed open does
  // not throw but leaves INVALID_HANDLE_VALUE, which each test must rule out.
  HeldOpen(const std::string& path, DWORD share)
      : handle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

TEST(WindowsFiles, AMapOpenInAnotherProgramThatSharesWritingIsWrittenInPlace) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  // FILE_SHARE_DELETE is not granted, so while this handle lives Windows refuses to delete or
  // rename out.map, and new content has to go into the existing file.
  HeldOpen other(folder / "out.map", FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
  BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "\nCreated \"out.map\".\n");
  EXPECT_EQ(read_file(folder / "out.map"), kMap);
}

TEST(WindowsFiles, AMapOpenInAnotherProgramThatSharesNothingIsLeftWhole) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  write_file(folder / "out.map", kOldMap);
  {
    // With a share mode of 0 even read_file could not open the map, so the inner scope closes this
    // handle before the final comparison.
    HeldOpen other(folder / "out.map", 0);
    ASSERT_NE(other.handle, INVALID_HANDLE_VALUE);
    BinaryRun run = run_drvlist({"in.inf", "out.map"}, folder.path);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "Error writing \"out.map\": it is open in another program.\n");
  }
  EXPECT_EQ(read_file(folder / "out.map"), kOldMap);
}

TEST(WindowsFiles, TheMapAsTheConsolesRedirectionGetsTheMapOnly) {
  Folder folder;
  write_file(folder / "in.inf", kInf);
  for (const char* redirect : {">", ">>"}) {
    // Reset on each pass, or the ">>" pass would start from the first pass's kMap and succeed even
    // if nothing was written.
    write_file(folder / "o.map", kOldMap);
    // cmd can take a forward slash as the start of a switch, so the path needs backslashes.
    std::string binary = std::filesystem::path(DRVLIST_BINARY).make_preferred().string();
    BinaryRun run =
        run_command({"cmd", "/c", binary, "in.inf", "o.map", redirect, "o.map"}, folder.path);
    EXPECT_EQ(run.status, 0) << redirect << ": " << run.err;
    EXPECT_EQ(read_file(folder / "o.map"), kMap) << redirect;
  }
}

}  // namespace
}  // namespace drvlist::testing
