// Text as the Win32 API wants it: UTF-16, and paths that may be longer than MAX_PATH.
#pragma once

#include <string>
#include <string_view>

namespace drvlist {

std::wstring widen(std::string_view utf8);        // invalid UTF-8 becomes U+FFFD
std::wstring widen_ansi(std::string_view bytes);  // bytes in the ANSI code page
std::string narrow(std::wstring_view utf16);      // an unpaired surrogate becomes U+FFFD
bool is_valid_utf8(std::string_view bytes);

// A path for the wide file calls: as typed, or, when it is too long for them, its full form
// under the \\?\ prefix (which takes paths of up to 32,767 characters).
std::wstring system_path(const char* path);

// A path's full form under the \\?\ prefix, whatever its length: names below it can grow past
// MAX_PATH. A path under the prefix already is kept as it is.
std::wstring full_system_path(std::wstring wide);

// The folder that holds the file `full` names (a full path), with its trailing separator.
std::wstring folder_of(const std::wstring& full);

}  // namespace drvlist
