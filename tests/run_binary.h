// Runs the built drvlist binary, as a user would, and collects what it did.
#pragma once

#include <string>
#include <vector>

namespace drvlist::testing {

struct BinaryRun {
  std::string out;  // standard output after the banner (console line ends as LF)
  std::string err;
  int status = -1;
  bool banner_ok = false;  // standard output began with the banner
};

// Runs the binary with `args` in folder `cwd`, standard input from /dev/null; `prefix` is a
// command that runs the binary (setpriv ..., strace ...), when it is not run directly.
BinaryRun run_drvlist(const std::vector<std::string>& args, const std::string& cwd,
                      const std::vector<std::string>& prefix = {});

// Runs `command` (a program and its arguments) as run_drvlist runs the binary.
BinaryRun run_command(const std::vector<std::string>& command, const std::string& cwd);

// A fresh temporary folder, removed with everything in it by remove_folder.
std::string make_temp_folder();
void remove_folder(const std::string& folder);

std::string read_file(const std::string& path);

// What a run printed, its banner taken off: for the implementations of run_drvlist.
BinaryRun finish_run(int status, const std::string& out, const std::string& err);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace drvlist::testing
