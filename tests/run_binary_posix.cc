// Running the binary on POSIX systems.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "run_binary.h"

namespace drvlist::testing {

// mkdtemp fills in the X's within pattern itself, so pattern then holds the folder's name; the
// result is empty when it fails.
std::string make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "drvlist-test-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void remove_folder(const std::string& folder) {
  std::filesystem::remove_all(folder);
}

BinaryRun run_command(const std::vector<std::string>& command, const std::string& cwd) {
  const std::string out_path = cwd + "/.stdout";
  const std::string err_path = cwd + "/.stderr";
  std::vector<char*> argv;
  // execvp wants pointers to writable chars, and argv points into these strings, so copies must
  // stay unchanged until the call.
  std::vector<std::string> copies = command;
  for (std::string& arg : copies)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output files are opened before chdir, so a relative cwd still names the same folder.
    // _exit leaves without flushing stdio buffers inherited from the test process, whose text
    // could otherwise appear twice.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = -1;
  int wait_status = 0;
  // status stays -1 when the fork fails or a signal ends the child.
  if (child > 0 && waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
    status = WEXITSTATUS(wait_status);
  }
  std::string out = read_file(out_path);
  std::string err = read_file(err_path);
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return finish_run(status, out, err);
}

}  // namespace drvlist::testing
