#include "front/posix/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace drvlist {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile int temporary_folder = -1;
const char* volatile temporary_name = nullptr;

void on_ending_signal(int signal) {
  const char* name = temporary_name;
  if (name != nullptr) ::unlinkat(temporary_folder, name, 0);
  // SA_RESETHAND gave the signal its default action back: raising it again ends the process
  // with it once this handler returns.
  ::raise(signal);
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals)
    sigaddset(&set, signal);
  return set;
}

}  // namespace

void set_up_signals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : kEndingSignals) {
    struct sigaction old {};
    ::sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction on_end {};
    on_end.sa_handler = on_ending_signal;
    on_end.sa_flags = SA_RESETHAND | SA_RESTART;
    on_end.sa_mask = ending_signals();
    ::sigaction(signal, &on_end, nullptr);
  }
}

void note_temporary_file(int folder_fd, const char* name) {
  temporary_folder = folder_fd;
  temporary_name = name;
}

void forget_temporary_file() {
  temporary_name = nullptr;
}

HeldSignals::HeldSignals() {
  sigset_t set = ending_signals();
  ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

HeldSignals::~HeldSignals() {
  sigset_t set = ending_signals();
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace drvlist
