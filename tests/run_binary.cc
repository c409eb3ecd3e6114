/*
 * Holds what the runners of all platforms share: run_drvlist puts the prefix command, the binary
 * and its arguments into one list for the platform's run_command, which hands the collected status
 * and output to finish_run to split off the banner.
 */
#include "run_binary.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace drvlist::testing {

namespace {

constexpr const char kBanner[] =
    "\nDRVLIST V2.05 - lists the PCI cards of a Windows INF file in a DOS driver map\n"
    "With thanks to everyone who sent in INF files and tested the maps.\n";

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

BinaryRun run_drvlist(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& prefix) {
  std::vector<std::string> command = prefix;
  command.push_back(DRVLIST_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  return run_command(command, cwd);
}

BinaryRun finish_run(int status, const std::string& out, const std::string& err) {
  BinaryRun run;
  run.status = status;
  std::string banner = kBanner;
  // Output shorter than the banner compares unequal too; it then stays whole in out, so that a
  // failing test can show it.
  run.banner_ok = out.compare(0, banner.size(), banner) == 0;
  run.out = run.banner_ok ? out.substr(banner.size()) : out;
  run.err = err;
  return run;
}

}  // namespace drvlist::testing
