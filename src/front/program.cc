#include "front/program.h"

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "front/exit_status.h"
#include "front/platform.h"
#include "front/run_conversion.h"

namespace drvlist {

namespace {

// DRVLIST_VERSION comes from the project's version in CMakeLists.txt.
constexpr std::string_view kVersion = "drvlist " DRVLIST_VERSION "\n";

constexpr std::string_view kBanner =
    "\n"
    "DRVLIST V" DRVLIST_VERSION
    " - lists the PCI cards of a Windows INF file in a DOS driver map\n"
    "With thanks to everyone who sent in INF files and tested the maps.\n";

constexpr std::string_view kUsage =
    "\n"
    "Usage: DRVLIST [options] inffile mapfile\n"
    "\n"
    "Options :  -?\n"
    "           -h\n"
    "           -H  This help information\n"
    "           -v\n"
    "           -V  Verbose mode\n"
    "           -u  Update the map, keeping the DOS drivers written in it\n"
    "\n"
    "\n"
    "This program looks in the .inf-file you named, for PCI-\n"
    "cards. When he find information about a PCI-card, he\n"
    "looks what its Windows95 driver, VendorID and DeviceID are\n"
    "and who the manufacturer is. That information does he write\n"
    "in the map-file you named. So you can easily see what driver\n"
    "you need for your PCI-card.\n";

// "-x" is always a switch; "/x" only when no other "/" follows, since on Linux "/" also
// begins absolute paths.
bool is_switch(std::string_view arg) {
  if (arg.empty()) return false;
  if (arg.front() == '-') return true;
  return arg.front() == '/' && arg.find('/', 1) == std::string_view::npos;
}

// "--version" anywhere answers alone, before the banner and whatever else the line holds.
bool asks_for_version(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--version") return true;
  }
  return false;
}

enum class SwitchPass { go_on, help, invalid };

// The switch's letter: its second character, or that of the one long switch it spells out.
// Any other "--" argument gives '-', which no switch has.
char switch_letter(std::string_view arg) {
  if (arg == "--help") return 'h';
  if (arg == "--verbose") return 'v';
  if (arg == "--update") return 'u';
  return arg.size() > 1 ? arg[1] : '\0';
}

// "--jobs=N": N from 1 to 256 in decimal digits, else 0 (an invalid parameter).
int jobs_of(std::string_view arg) {
  constexpr std::string_view kJobs = "--jobs=";
  if (!arg.starts_with(kJobs)) return 0;
  std::string_view digits = arg.substr(kJobs.size());
  if (digits.empty() || digits.size() > 3) return 0;
  int jobs = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return 0;
    jobs = jobs * 10 + (digit - '0');
  }
  return jobs <= 256 ? jobs : 0;
}

SwitchPass read_switches(const std::vector<std::string>& args, RunSettings& settings,
                         Console& console) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!is_switch(arg)) continue;
    if (int jobs = jobs_of(arg); jobs > 0) {
      settings.jobs = jobs;
      continue;
    }
    char letter = switch_letter(arg);
    if (letter == '?' || letter == 'h' || letter == 'H') return SwitchPass::help;
    if (letter == 'v' || letter == 'V') {
      settings.verbose = true;
      continue;
    }
    if (letter == 'u' || letter == 'U') {
      settings.update = true;
      continue;
    }
    sink_put_about_name(console.err, "Invalid parameter \"", arg, "\"!\n");
    return SwitchPass::invalid;
  }
  return SwitchPass::go_on;
}

int run_command_line(const std::vector<std::string>& args, Console& console) {
  if (asks_for_version(args)) {
    sink_put(console.out, kVersion);
    return kExitSuccess;
  }
  sink_put(console.out, kBanner);
  if (args.size() < 2) {
    print_usage(console.out);
    return kExitSuccess;
  }
  RunSettings settings;
  switch (read_switches(args, settings, console)) {
    case SwitchPass::help:
      print_usage(console.out);
      return kExitSuccess;
    case SwitchPass::invalid:
      return kExitFailure;
    case SwitchPass::go_on:
      break;
  }
  const char* files[2] = {nullptr, nullptr};
  int file_count = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (is_switch(args[i])) continue;
    if (file_count < 2) files[file_count] = args[i].c_str();
    ++file_count;
  }
  if (file_count != 2) {
    sink_put(console.err, "\nInvalid number of file-parameters!\n");
    print_usage(console.out);
    return kExitFailure;
  }
  return run_conversion(files[0], files[1], settings, console);
}

}  // namespace

void print_usage(TextSink& out) {
  sink_put(out, kUsage);
}

int run_program(int argc, char** argv) {
  start_process();
  Console console;
  open_console(console);
  console.out.flush_before = &console.err;
  console.err.flush_before = &console.out;
  int status = kExitFailure;
  try {
    status = run_command_line(command_line_arguments(argc, argv), console);
  } catch (const std::bad_alloc&) {
    // The index of a huge INF file can outgrow memory; that ends the run like a buffer would.
    sink_put(console.err, "Insufficient memory for buffer!\n");
  }
  sink_flush(console.out);
  sink_flush(console.err);
  end_process(console);
  return status;
}

}  // namespace drvlist
