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

void open_console(Console& console) {
  console.out.write = write_to_console;
  console.out.handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_OUTPUT_HANDLE));
  console.out.crlf = true;
  console.err.write = write_to_console;
  console.err.handle = reinterpret_cast<std::intptr_t>(::GetStdHandle(STD_ERROR_HANDLE));
  console.err.crlf = true;
}

}  // namespace drvlist
