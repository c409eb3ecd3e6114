// Listing a driver pack's INF files on Windows: by their long names (never the 8.3 aliases);
// a folder that is a symbolic link or a junction is not entered (cloud placeholders, whose
// reparse points stand for no other name, are), nor one already on the path.
#include <algorithm>

#include "front/win32/files.h"
#include "front/win32/wide_text.h"

namespace drvlist {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Walk {
  PackListing& listing;
  std::vector<FileIdentity> on_path;
  std::vector<std::string> parts;
};

FileIdentity identity_of_folder(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FileIdentity identity = identity_of(handle);
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return identity;
}

// A reparse point that stands for another name.
bool is_link(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

// A file with an INF name: listed unless it is a link to something other than a file.
bool is_listed_file(const std::wstring& path, const WIN32_FIND_DATAW& entry) {
  if (!is_link(entry)) return true;
  DWORD target = ::GetFileAttributesW(path.c_str());  // follows the link
  return target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A name below `folder`, which may end in a separator (a root).
std::wstring joined(const std::wstring& folder, const wchar_t* name) {
  return folder.ends_with(L'\\') ? folder + name : folder + L"\\" + name;
}

// Lists `folder`, a full path under the \\?\ prefix, so that the names below it may grow
// past MAX_PATH.
bool walk_folder(const std::wstring& folder, Walk& walk) {
  FileIdentity self = identity_of_folder(folder);
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW(joined(folder, L"*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  std::vector<WIN32_FIND_DATAW> entries;
  do {
    std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") entries.push_back(entry);
  } while (::FindNextFileW(find, &entry));
  bool read = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(find);
  if (!read) return false;
  walk.on_path.push_back(self);
  bool listed = true;
  for (const WIN32_FIND_DATAW& found : entries) {
    std::string name = narrow(found.cFileName);
    std::wstring path = joined(folder, found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      FileIdentity identity = identity_of_folder(path);
      if (is_link(found) ||
          std::find(walk.on_path.begin(), walk.on_path.end(), identity) != walk.on_path.end()) {
        continue;
      }
      walk.parts.push_back(name);
      if (!walk_folder(path, walk)) {
        if (walk.listing.failed.parts.empty()) walk.listing.failed.parts = walk.parts;
        listed = false;
        break;
      }
      walk.parts.pop_back();
    } else if (is_inf_name(name) && is_listed_file(path, found)) {
      PackPath file{walk.parts, std::u16string(path.begin(), path.end())};
      file.parts.push_back(name);
      walk.listing.files.push_back(std::move(file));
    }
  }
  walk.on_path.pop_back();
  return listed;
}

}  // namespace

PackResult list_pack(const char* folder, PackListing& listing) {
  std::wstring path = system_path(folder);
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
         path[path.size() - 2] != L':') {
    path.pop_back();
  }
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return PackResult::not_a_folder;
  }
  Walk walk{listing, {}, {}};
  if (!walk_folder(full_system_path(path), walk)) return PackResult::failed;
  std::sort(listing.files.begin(), listing.files.end(), comes_before);
  return PackResult::listed;
}

}  // namespace drvlist
