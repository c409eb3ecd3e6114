// Running the binary on Windows: CreateProcessW with the arguments quoted as the C runtime and
// CommandLineToArgvW read them, standard input from NUL. The console's CR LF line ends are
// read as LF, so that one table of expectations serves every platform.
#include <windows.h>

#include <filesystem>
#include <random>

#include "run_binary.h"

namespace drvlist::testing {

namespace {

std::wstring widen(const std::string& utf8) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns early. Below, the first call
  // only measures and the second fills the string; as the size is passed, no terminating NUL is
  // counted.
  if (utf8.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// An argument without blanks or quotes goes as it is; an empty one needs a pair of quotes or it
// would vanish. Backslashes are special only before a quote, so they are held back until the next
// character is known.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: one becomes three, read back as one backslash
    // and a plain quote. Before other characters their number stays.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE open_for_child(const std::wstring& path, bool write) {
  // CreateProcessW passes on only handles marked inheritable, hence TRUE here as well as in its
  // own argument.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string lf_line_ends(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only the CR right before an LF goes: of CR CR LF the first CR stays, as does a CR that ends
    // the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lf += text[i];
  }
  return lf;
}

}  // namespace

std::string make_temp_folder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("drvlist-test-" + std::to_string(random()));
    // create_directory returns false for a folder that already exists, so a taken name leads to
    // another try.
    if (std::filesystem::create_directory(folder)) return folder.string();
  }
  return {};
}

// Under the \\?\ prefix, so that folders deeper than MAX_PATH go too.
void remove_folder(const std::string& folder) {
  // Windows does not normalise a path with the prefix, so it must already be absolute and use
  // backslashes.
  std::filesystem::path full = std::filesystem::absolute(folder).make_preferred();
  std::error_code ignored;
  std::filesystem::remove_all(L"\\\\?\\" + full.wstring(), ignored);
}

BinaryRun run_command(const std::vector<std::string>& command, const std::string& cwd) {
  std::wstring line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += L' ';
    append_quoted(line, widen(arg));
  }
  const std::string out_path = cwd + "/.stdout";
  const std::string err_path = cwd + "/.stderr";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = open_for_child(L"NUL", false);
  startup.hStdOutput = open_for_child(widen(out_path), true);
  startup.hStdError = open_for_child(widen(err_path), true);
  PROCESS_INFORMATION process{};
  int status = -1;
  if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, widen(cwd).c_str(),
                     &startup, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  // Closed before the files are removed: the handles do not share delete access, so Windows would
  // refuse to delete the files while they are open.
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdOutput);
  CloseHandle(startup.hStdError);
  std::string out = lf_line_ends(read_file(out_path));
  std::string err = lf_line_ends(read_file(err_path));
  std::filesystem::remove(out_path);
  std::filesystem::remove(err_path);
  return finish_run(status, out, err);
}

}  // namespace drvlist::testing
