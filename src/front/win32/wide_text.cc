#include "front/win32/wide_text.h"

#include <windows.h>

namespace drvlist {

namespace {

std::wstring widen_from(UINT code_page, std::string_view bytes) {
  // The API treats a size of zero as an error, so empty text never reaches it.
  if (bytes.empty()) return {};
  int length =
      ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(),
                        length);
  return wide;
}

}  // namespace

std::wstring widen(std::string_view utf8) {
  return widen_from(CP_UTF8, utf8);
}

std::wstring widen_ansi(std::string_view bytes) {
  return widen_from(CP_ACP, bytes);
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int length = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                     nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(),
                        length, nullptr, nullptr);
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  // Empty text is valid, yet the call would return 0 for it, as for a bad sequence.
  return bytes.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                                static_cast<int>(bytes.size()), nullptr, 0) != 0;
}

std::wstring system_path(const char* path) {
  std::wstring wide = widen(path);
  // MAX_PATH is 260: 247 units stay as typed, 248 take the full form.
  if (wide.size() < MAX_PATH - 12) return wide;
  return full_system_path(std::move(wide));
}

std::wstring full_system_path(std::wstring wide) {
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  // Under the prefix the system no longer resolves relative parts or forward slashes, so that
  // happens first.
  DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  length = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  // The measuring call counts the terminating null, the filling one does not: C:\a gives 5, then
  // 4.
  full.resize(length);
  // \\host\share becomes \\?\UNC\host\share.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring folder_of(const std::wstring& full) {
  std::size_t separator = full.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : full.substr(0, separator + 1);
}

}  // namespace drvlist
