// Reading the INF file on Windows: opened sharing read, write and delete, so that a file
// another program has open is still read, and read whole; a file whose size or last-write time
// moved while it was read is refused. Nothing is mapped, so no writer can stop a run.
#include <algorithm>
#include <cstdlib>

#include "front/mapped_file.h"
#include "front/win32/files.h"
#include "front/win32/wide_text.h"
#include "inf/large_memory.h"

namespace drvlist {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// ok stays false when the system cannot be asked, and same_state counts such a state as different
// from every other.
struct FileState {
  bool ok = false;
  LARGE_INTEGER size{};
  FILETIME written{};
};

FileState state_of(HANDLE handle) {
  FileState state;
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info) == 0) return state;
  state.ok = true;
  // The two halves join through QuadPart: a high part of 1 and a low part of 0 is a file of
  // 4294967296 bytes.
  state.size.HighPart = static_cast<LONG>(info.nFileSizeHigh);
  state.size.LowPart = info.nFileSizeLow;
  state.written = info.ftLastWriteTime;
  return state;
}

bool same_state(const FileState& a, const FileState& b) {
  return a.ok && b.ok && a.size.QuadPart == b.size.QuadPart &&
         a.written.dwLowDateTime == b.written.dwLowDateTime &&
         a.written.dwHighDateTime == b.written.dwHighDateTime;
}

}  // namespace

// Pipes, consoles and handles the system cannot describe give an identity that is not known, and
// that equals nothing, not even another unknown one.
FileIdentity identity_of(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr ||
      ::GetFileType(handle) != FILE_TYPE_DISK || ::GetFileInformationByHandle(handle, &info) == 0) {
    return identity;
  }
  identity.volume = info.dwVolumeSerialNumber;
  identity.index_high = info.nFileIndexHigh;
  identity.index_low = info.nFileIndexLow;
  identity.known = true;
  return identity;
}

void close_file(InfFile* file) {
  if (file->handle != INVALID_HANDLE_VALUE) ::CloseHandle(file->handle);
  delete file;
}

namespace {

// Null when the file cannot be opened; otherwise the returned pointer owns the handle.
InfFilePtr open_wide_name(const std::wstring& name) {
  HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return InfFilePtr(new InfFile{handle});
}

}  // namespace

InfFilePtr open_inf_file(const char* path) {
  return open_wide_name(system_path(path));
}

// A system_name is opened unit for unit, without passing through system_path; path serves only
// when there is none.
InfFilePtr open_pack_file(const PackPath& file, const std::string& path) {
  if (file.system_name.empty()) return open_inf_file(path.c_str());
  return open_wide_name(std::wstring(file.system_name.begin(), file.system_name.end()));
}

bool same_file_by_name(const char* a, const char* b) {
  auto identity_of_name = [](const char* path) {
    // Asking for attributes alone gets past a program that holds the file without sharing, and the
    // backup flag lets a folder be opened too. A name that cannot be opened matches nothing.
    HANDLE handle = ::CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    FileIdentity identity = identity_of(handle);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    return identity;
  };
  return identity_of_name(a) == identity_of_name(b);
}

bool inf_text_lost() {
  return false;
}

// Disk files get a buffer sized in advance; pipes and files that report no size start with none
// and grow. The limit is checked before the first allocation and again after each read, since a
// file can grow meanwhile.
InfReadResult read_inf_file(InfFile& inf, std::size_t limit, InfBytes& bytes, bool) {
  const bool disk = ::GetFileType(inf.handle) == FILE_TYPE_DISK;
  FileState before = disk ? state_of(inf.handle) : FileState{};
  std::size_t capacity = 0;
  if (disk && before.ok && before.size.QuadPart > 0) {
    if (static_cast<unsigned long long>(before.size.QuadPart) > limit) {
      return InfReadResult::too_large;
    }
    // The spare byte lets the end be seen without growing: a file of 1000 bytes gets 1001, the
    // first read can take 1000, and the next asks for 1 and gets 0.
    std::size_t wanted = static_cast<std::size_t>(before.size.QuadPart) + 1;
    bytes.data.reset(static_cast<char*>(allocate_large(wanted)));
    if (bytes.data == nullptr) return InfReadResult::too_large;
    capacity = wanted;
  }
  for (;;) {
    // From a capacity of 0 the first request is for 65536 bytes, the next for 131072, and so on by
    // doubling.
    if (bytes.size == capacity &&
        !grow_inf_bytes(bytes, capacity, std::max<std::size_t>(capacity * 2, 64 * 1024), limit)) {
      return InfReadResult::too_large;
    }
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(capacity - bytes.size, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(inf.handle, bytes.data.get() + bytes.size, chunk, &got, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writer closed its end
      return InfReadResult::read_failed;
    }
    if (got == 0) break;
    bytes.size += got;
    if (bytes.size > limit) return InfReadResult::too_large;
  }
  // Also refuses a disk file whose state could not be read before or after.
  if (disk && !same_state(before, state_of(inf.handle))) return InfReadResult::read_failed;
  return InfReadResult::ok;
}

// Nothing is mapped on Windows.
MappedFile::MappedFile(MappedFile&&) noexcept {}
MappedFile& MappedFile::operator=(MappedFile&&) noexcept {
  return *this;
}
MappedFile::~MappedFile() = default;

}  // namespace drvlist
