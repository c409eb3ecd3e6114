// The map file on Windows.
//
//  1. The map path is opened for writing when the run starts (created when missing). A map
//     with the read-only attribute is refused as a map that cannot be opened; a map that
//     another program holds open without sharing fails the write, with the map untouched.
//  2. A regular file with one name is replaced: the new map goes to a temporary file in the
//     folder of the file the map path names (after links), marked for deletion until it is
//     complete, so that a run killed at any point leaves nothing. It takes the old map's
//     attributes and access control list by handle, is flushed when the old map had any bytes,
//     and, once the map's own handle is closed, replaces the map with MoveFileExW, if that name
//     still names the file opened. A failure removes it and leaves the old map.
//  3. A file with more than one name, a folder that refuses a new file, and a map whose access
//     control list the new file cannot take are written in place: the whole new map is ready
//     first, the map is locked, overwritten from its start, cut to its length and flushed.
//  4. A device (NUL, CON, \\.\ names, told by GetFileType) is written to as the map comes.
#include <aclapi.h>

#include <random>

#include "front/win32/files.h"
#include "front/win32/wide_text.h"

namespace drvlist {

enum class MapWrite { replace, in_place, stream };

struct MapFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool busy = false;  // held open by another program without sharing
  MapWrite how = MapWrite::stream;
  FileIdentity identity;
  bool had_bytes = false;
  std::wstring final_path;  // the file the map path names, after links
  HANDLE temp = INVALID_HANDLE_VALUE;
  std::wstring temp_path;
  ~MapFile();
};

namespace {

volatile HANDLE noted_temp = INVALID_HANDLE_VALUE;
const wchar_t* volatile noted_temp_path = nullptr;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool mark_for_deletion(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

void close_handle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

std::wstring final_path_of(HANDLE handle) {
  DWORD length = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  length = ::GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED);
  path.resize(length);
  return path;
}

bool still_names_opened(const MapFile& map) {
  HANDLE handle = ::CreateFileW(map.final_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool same = identity_of(handle) == map.identity;
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  return same;
}

// 0, or the error that refused the temporary file.
DWORD create_temporary(MapFile& map) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    wchar_t digits[17];
    ::swprintf(digits, 17, L"%08x%08x", random(), random());
    std::wstring path = folder_of(map.final_path) + L".drvlist-" + digits;
    map.temp = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (map.temp == INVALID_HANDLE_VALUE) {
      DWORD error = ::GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return error;
    }
    map.temp_path = std::move(path);
    mark_for_deletion(map.temp, true);
    noted_temp = map.temp;
    return 0;
  }
  return ERROR_FILE_EXISTS;
}

// The old map's attributes and access control list: false when the new file cannot take them.
bool take_old_attributes(const MapFile& map) {
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(map.handle, FileBasicInfo, &basic, sizeof basic)) {
    FILE_BASIC_INFO attributes{};
    attributes.FileAttributes = basic.FileAttributes;
    ::SetFileInformationByHandle(map.temp, FileBasicInfo, &attributes, sizeof attributes);
  }
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(map.handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;  // nothing to take where the system keeps no access list
  }
  bool taken =
      dacl == nullptr || ::SetSecurityInfo(map.temp, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  ::LocalFree(descriptor);
  return taken;
}

bool write_at(HANDLE handle, const char* bytes, std::size_t size, unsigned long long at) {
  while (size > 0) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, chunk, &written, &place) || written == 0) return false;
    bytes += written;
    size -= written;
    at += written;
  }
  return true;
}

bool read_at(HANDLE handle, char* bytes, std::size_t size, unsigned long long at) {
  while (size > 0) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle, bytes, static_cast<DWORD>(size), &got, &place) || got == 0) {
      return false;
    }
    bytes += got;
    size -= got;
    at += got;
  }
  return true;
}

bool set_length(HANDLE handle, unsigned long long length) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(length);
  return ::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
}

// Rule 3, from memory (`bytes`) or from the temporary file.
bool overwrite_in_place(MapFile& map, const char* bytes, std::size_t size) {
  OVERLAPPED whole{};
  if (!::LockFileEx(map.handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return false;
  }
  LARGE_INTEGER old_size{};
  bool ok = ::GetFileSizeEx(map.handle, &old_size) != 0;
  // The room first: a full disk fails while the old map is whole.
  if (ok && static_cast<unsigned long long>(old_size.QuadPart) < size)
    ok = set_length(map.handle, size);
  if (ok && bytes != nullptr) {
    ok = write_at(map.handle, bytes, size, 0);
  } else if (ok) {
    std::string chunk(std::min<std::size_t>(size, 1 << 20), '\0');
    for (std::size_t done = 0; ok && done < size; done += chunk.size()) {
      std::size_t n = std::min(chunk.size(), size - done);
      ok = read_at(map.temp, chunk.data(), n, done) && write_at(map.handle, chunk.data(), n, done);
      if (n < chunk.size()) break;
    }
  }
  ok = ok && set_length(map.handle, size) && (!map.had_bytes || ::FlushFileBuffers(map.handle));
  ::UnlockFileEx(map.handle, 0, MAXDWORD, MAXDWORD, &whole);
  return ok;
}

bool write_in_place_from_temporary(MapFile& map) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(map.temp, &size) &&
         overwrite_in_place(map, nullptr, static_cast<std::size_t>(size.QuadPart));
}

bool replace(MapFile& map) {
  if (!take_old_attributes(map)) return write_in_place_from_temporary(map);
  if (map.had_bytes && !::FlushFileBuffers(map.temp)) return false;
  if (!mark_for_deletion(map.temp, false)) return write_in_place_from_temporary(map);
  noted_temp_path = map.temp_path.c_str();
  noted_temp = INVALID_HANDLE_VALUE;
  close_handle(map.temp);
  close_handle(map.handle);  // a file that is open cannot be replaced
  if (!still_names_opened(map)) return false;
  if (!::MoveFileExW(map.temp_path.c_str(), map.final_path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  noted_temp_path = nullptr;
  map.temp_path.clear();
  return true;
}

}  // namespace

MapFile::~MapFile() {
  noted_temp = INVALID_HANDLE_VALUE;
  noted_temp_path = nullptr;
  close_handle(temp);  // a temporary file still marked for deletion goes with its handle
  if (!temp_path.empty()) ::DeleteFileW(temp_path.c_str());
  close_handle(handle);
}

void remove_temporary_file_now() {
  HANDLE temp = noted_temp;
  if (temp != INVALID_HANDLE_VALUE) mark_for_deletion(temp, true);
  const wchar_t* path = noted_temp_path;
  if (path != nullptr) ::DeleteFileW(path);
}

void close_file(MapFile* map) {
  delete map;
}

MapFilePtr open_map_file(const char* path) {
  std::wstring wide = system_path(path);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return nullptr;
  }
  MapFilePtr opened(new MapFile);
  MapFile& map = *opened;
  map.handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                             kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (map.handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    map.handle = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (map.handle == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return nullptr;
    map.busy = true;
    return opened;
  }
  if (::GetFileType(map.handle) != FILE_TYPE_DISK) return opened;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(map.handle, &info) == 0) return nullptr;
  map.identity = identity_of(map.handle);
  map.had_bytes = info.nFileSizeHigh != 0 || info.nFileSizeLow != 0;
  map.final_path = final_path_of(map.handle);
  map.how =
      info.nNumberOfLinks == 1 && !map.final_path.empty() ? MapWrite::replace : MapWrite::in_place;
  return opened;
}

bool same_file(const InfFile& inf, const MapFile& map) {
  return identity_of(inf.handle) == map.identity;
}

void keep_console_off_map(Console& console, const MapFile& map) {
  bool out_is_map = identity_of(reinterpret_cast<HANDLE>(console.out.handle)) == map.identity;
  bool err_is_map = identity_of(reinterpret_cast<HANDLE>(console.err.handle)) == map.identity;
  if (!out_is_map && !err_is_map) return;
  HANDLE nowhere =
      ::CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  std::intptr_t out = console.out.handle;
  std::intptr_t none = reinterpret_cast<std::intptr_t>(nowhere);
  if (out_is_map) console.out.handle = err_is_map ? none : console.err.handle;
  if (err_is_map) console.err.handle = out_is_map ? none : out;
}

bool map_had_bytes(const MapFile& map) {
  return map.had_bytes;  // set for files on disk only
}

bool start_map_write(MapFile& map, TextSink& sink) {
  if (map.busy) return false;
  sink.write = map.how == MapWrite::stream ? write_to_handle : nullptr;
  sink.handle = reinterpret_cast<std::intptr_t>(map.handle);
  if (map.how != MapWrite::replace) return true;
  DWORD error = create_temporary(map);
  if (error == 0) {
    sink.write = write_to_handle;
    sink.handle = reinterpret_cast<std::intptr_t>(map.temp);
    return true;
  }
  if (error != ERROR_ACCESS_DENIED) return false;
  map.how = MapWrite::in_place;
  return true;
}

bool finish_map_write(MapFile& map, TextSink& sink, bool keep_old) {
  bool written = sink_flush(sink) && !keep_old;
  const std::string_view text = sink_text(sink);  // what an in-place map holds in memory
  switch (map.how) {
    case MapWrite::stream:
      return written;
    case MapWrite::in_place:
      return written && overwrite_in_place(map, text.data(), text.size());
    case MapWrite::replace:
      return written && replace(map);
  }
  return false;
}

}  // namespace drvlist
