/*
 * Ends a run on a signal without leaving its named temporary files behind. set_up_signals installs
 * the handler, note_temporary_file and forget_temporary_file fill and empty the slots it reads,
 * and the hold and mask functions decide when it may run. The slots are globals because the
 * handler receives nothing but the signal number.
 */
#include "front/posix/signals.h"

#include "front/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace drvlist {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

constexpr int kSlots = 2;
volatile int temporary_folder[kSlots] = {-1, -1};
const char* volatile temporary_name[kSlots] = {nullptr, nullptr};

void on_ending_signal(int signal) {
  for (int slot = 0; slot < kSlots; ++slot) {
    const char* name = temporary_name[slot];
    if (name != nullptr) ::unlinkat(temporary_folder[slot], name, 0);
  }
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
    // All three signals are blocked while the handler runs, so a second one cannot interrupt the
    // unlinking.
    on_end.sa_mask = ending_signals();
    ::sigaction(signal, &on_end, nullptr);
  }
}

void note_temporary_file(int slot, int folder_fd, const char* name) {
  // The folder goes in before the name, because the handler takes a non-null name as the sign of a
  // filled slot.
  temporary_folder[slot] = folder_fd;
  temporary_name[slot] = name;
}

void forget_temporary_file(int slot) {
  temporary_name[slot] = nullptr;
}

// Nested holds: the signals act again once the outermost ends.
int holds = 0;

void mask_signals_for_new_threads(bool masked) {
  // There is room for one saved mask, so calls must come in pairs, true then false, without
  // nesting.
  static sigset_t before;
  if (masked) {
    sigset_t set = ending_signals();
    sigaddset(&set, SIGIO);
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
  } else {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
}

void hold_ending_signals(bool held) {
  sigset_t set = ending_signals();
  // Two nested holds count 0, 1, 2 and block once; of the two releases, only the one that reaches
  // 0 unblocks.
  if (held && holds++ == 0) ::sigprocmask(SIG_BLOCK, &set, nullptr);
  if (!held && --holds == 0) ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

HeldSignals::HeldSignals() {
  hold_ending_signals(true);
}

HeldSignals::~HeldSignals() {
  hold_ending_signals(false);
}

}  // namespace drvlist
