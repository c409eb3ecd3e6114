// The process and its arguments on Windows.
#include "front/win32/files.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include "front/win32/wide_text.h"

namespace drvlist {

namespace {

// Ctrl-C, Ctrl-Break and a closed console window: the temporary files go, and the process
// then ends as it would have; while a map is written in place, once it is written.
BOOL WINAPI on_console_event(DWORD) {
  if (console_events_held()) return TRUE;
  remove_temporary_file_now();
  return FALSE;
}

}  // namespace

char path_separator() {
  return '\\';
}

unsigned usable_cpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned cpus = 0;
    for (; process != 0; process &= process - 1)
      ++cpus;
    return cpus;
  }
  DWORD cpus = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return cpus > 0 ? cpus : 1;
}

void keep_freed_memory() {}  // the heap is left as the system sets it up

void mask_signals_for_new_threads(bool) {}  // console events come on a thread of their own

void start_process() {
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
  // No dialog box for a missing disk or a failed device: the call fails instead.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// argv arrives in the ANSI code page, which cannot hold every name: the arguments are read
// again from the command line as the system keeps it, in UTF-16.
std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace drvlist
