#include <string_view>

#include "front/win32/files.h"
#include "front/win32/wide_text.h"

namespace drvlist {

bool write_to_handle(std::intptr_t handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(reinterpret_cast<HANDLE>(handle), bytes, chunk, &written, nullptr) ||
        written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool write_to_console(std::intptr_t handle, const char* bytes, std::size_t size) {
  DWORD mode = 0;
  HANDLE console = reinterpret_cast<HANDLE>(handle);
  if (!::GetConsoleMode(console, &mode)) return write_to_handle(handle, bytes, size);
  std::string_view text(bytes, size);
  std::wstring wide = is_valid_utf8(text) ? widen(text) : widen_ansi(text);
  const wchar_t* at = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteConsoleW(console, at, chunk, &written, nullptr) || written == 0) return false;
    at += written;
    left -= written;
  }
  return true;
}

namespace {

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// A name from 8-bit INF text, for a console: read in the ANSI code page, as UTF-8.
std::string_view file_text_for_console(std::string_view name, std::string& room) {
  if (is_valid_utf8(name)) return name;
  room = narrow(widen_ansi(name));
  return room;
}

// Sets the sink's file_text for what its handle is now: a console, or a file or pipe.
void fit_sink_to_its_handle(TextSink& sink) {
  bool console = is_console(reinterpret_cast<HANDLE>(sink.handle));
  sink.file_text = console ? file_text_for_console : nullptr;
}

}  // namespace

bool is_terminal(const TextSink& sink) {
  return sink.write != nullptr && is_console(reinterpret_cast<HANDLE>(sink.handle));
}

void console_streams_moved(Console& console) {
  fit_sink_to_its_handle(console.out);
  fit_sink_to_its_handle(console.err);
}

void open_console(Console& console) {
  console.out.write = write_to_console;
  console.out.handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE));
  console.out.crlf = true;
  console.err.write = write_to_console;
  console.err.handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_ERROR_HANDLE));
  console.err.crlf = true;
  console_streams_moved(console);
}

// A console window that is the program's own (double-clicked, or an INF dropped on it) would
// close before its text is read: it waits for a key. Never under a Command Prompt, PowerShell
// or a batch file (more processes share the console), nor with redirected input or output.
void end_process(Console& console) {
  DWORD processes[2];
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (::GetConsoleProcessList(processes, 2) != 1 || !is_console(in) ||
      !is_console(reinterpret_cast<HANDLE>(console.out.handle))) {
    return;
  }
  sink_put(console.out, "\nPress any key to close this window.\n");
  sink_flush(console.out);
  ::FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &read) || read == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace drvlist
