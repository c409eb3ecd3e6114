// The steps of a map write on Windows (front/map_system.h).
//
// A map with the read-only attribute is refused as a map that cannot be opened. Files made
// beside the map are marked for deletion until they are named, so that a run killed at any
// point leaves none; they are named and renamed by handle. A device (NUL, CON, \\.\ names,
// told by GetFileType) is a stream.
#include <aclapi.h>

#include <cstring>
#include <random>
#include <vector>

#include "front/map_system.h"
#include "front/win32/files.h"
#include "front/win32/wide_text.h"

namespace drvlist {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// backup_path spells the same suffix for display, so the two must change together.
constexpr const wchar_t* kBackupSuffix = L".drvlist-old";

// Slot 0 holds the temporary file and slot 1 the backup, as slot_of says. They are globals because
// a console event runs on a thread of its own and has no way to the map system object.
volatile HANDLE noted_files[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
// The depth of nested holds, not a flag.
volatile LONG signals_held = 0;
// Set by console_events_held and acted on when the outermost hold ends.
volatile LONG event_pending = 0;

// The mark takes effect when the last handle closes, which the system also does for a killed
// process. Passing false takes the mark back. The handle needs DELETE access.
bool mark_for_deletion(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// Resetting the caller's handle makes a second close do nothing.
void close_handle(HANDLE& handle) {
  if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
}

Step step_of(bool ok) {
  return ok ? Step::done : Step::failed;
}

std::wstring final_path_of(HANDLE handle) {
  // The first call counts the terminating zero and the second does not, hence the resize: a path
  // of 10 characters gives 11, then 10. A failure in either call ends in an empty path.
  DWORD length = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (length == 0) return {};
  std::wstring path(length, L'\0');
  length = ::GetFinalPathNameByHandleW(handle, path.data(), length, FILE_NAME_NORMALIZED);
  path.resize(length);
  return path;
}

// Splits the offset into halves: 0x100000005 becomes OffsetHigh 1 and Offset 5. Reads and writes
// that carry it do not depend on the file pointer.
OVERLAPPED place_at(std::uint64_t at) {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(at);
  place.OffsetHigh = static_cast<DWORD>(at >> 32);
  return place;
}

// Renames the file open at `handle` to `path`; false with the error set when it cannot.
bool rename_by_handle(HANDLE handle, const std::wstring& path, bool replace) {
  std::size_t name_bytes = path.size() * sizeof(wchar_t);
  // FILE_RENAME_INFO already has room for one character of the name, so the zero-filled buffer
  // leaves a terminator after it. FileNameLength counts bytes, not characters.
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, path.data(), name_bytes);
  return ::SetFileInformationByHandle(handle, FileRenameInfo, info,
                                      static_cast<DWORD>(buffer.size())) != 0;
}

// The errors a rename gives when another open handle may be in its way; replace_map answers these
// with refused rather than failed.
bool refused_for_sharing(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Owns the handles of the map, the new file and the backup. open_map comes first: it sets the
// identity and final path that the checks, create and the renames rely on. The new file and backup
// stay marked for deletion and noted for console events until replace_map or name_backup gives
// them their names.
class Win32MapSystem final : public MapSystem {
 public:
  ~Win32MapSystem() override {
    // Forgotten before they are closed: the system may reuse a closed handle's value, and a
    // console event would then mark some other file.
    forget(MapPart::temporary);
    forget(MapPart::backup);
    close_handle(temporary_);  // a file still marked for deletion goes with its handle
    close_handle(backup_);
    close_handle(map_);
  }

  bool open_map(const char* path, MapFacts& facts) override;
  // A map that is a device has no known identity, so no stream ever matches it.
  bool is_map_stream(std::intptr_t handle) override {
    return identity_of(reinterpret_cast<HANDLE>(handle)) == identity_;
  }
  std::intptr_t null_stream() override {
    return reinterpret_cast<std::intptr_t>(
        ::CreateFileW(L"NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  bool is_map(const InfFile& inf) override { return identity_of(inf.handle) == identity_; }
  // A device, or a file whose final path could not be found, has no folder to make files in.
  Step open_folder() override { return final_path_.empty() ? Step::refused : Step::done; }
  bool folder_takes_renames() override { return true; }
  std::string backup_path() override { return shown_path_ + ".drvlist-old"; }
  // Only a plain "not found" counts as absent. A backup that exists but cannot be examined, for
  // example for lack of access, counts as there.
  bool backup_exists() override {
    return ::GetFileAttributesW((final_path_ + kBackupSuffix).c_str()) != INVALID_FILE_ATTRIBUTES ||
           ::GetLastError() != ERROR_FILE_NOT_FOUND;
  }
  Step create(MapPart part) override;
  Step take_attributes(MapPart part) override;
  Step read_at(MapPart part, std::uint64_t at, char* bytes, std::size_t size) override;
  Step write_at(MapPart part, std::uint64_t at, const char* bytes, std::size_t size) override;
  Step size_of(MapPart part, std::uint64_t& size) override {
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(handle_of(part), &length)) return Step::failed;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return Step::done;
  }
  // Cuts or extends the file without moving its file pointer.
  Step set_size(MapPart part, std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return step_of(
        ::SetFileInformationByHandle(handle_of(part), FileEndOfFileInfo, &end, sizeof end) != 0);
  }
  Step flush(MapPart part) override { return step_of(::FlushFileBuffers(handle_of(part)) != 0); }
  // The sink borrows the handle, so it must not be used after that part is closed; replace_map
  // closes the map's.
  void point_sink(MapPart part, TextSink& sink) override {
    sink.write = write_to_handle;
    sink.handle = reinterpret_cast<std::intptr_t>(handle_of(part));
  }
  // The map stays open here; replace_map or the destructor closes it.
  Step close_map() override { return Step::done; }
  // Does not wait: a lock held by another program gives refused. Other errors, as from a file
  // system without locks, let the write go on unlocked. There is no unlock step, as the system
  // drops the lock with the handle.
  Step lock_map() override {
    OVERLAPPED whole{};
    if (::LockFileEx(map_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      return Step::done;
    }
    DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Step::refused : Step::done;
  }
  void pause() override { ::Sleep(50); }
  void hold_signals(bool held) override { hold_console_events(held); }
  Step replace_map() override;
  Step name_backup() override;
  Step remove_backup() override;
  Step flush_folder() override { return Step::done; }  // the rename was written through

 private:
  // Returns a reference so that create can store a new handle through it.
  HANDLE& handle_of(MapPart part) {
    switch (part) {
      case MapPart::map:
        return map_;
      case MapPart::temporary:
        return temporary_;
      case MapPart::backup:
        return backup_;
    }
    return map_;
  }
  static int slot_of(MapPart part) { return part == MapPart::backup ? 1 : 0; }
  void forget(MapPart part) { noted_files[slot_of(part)] = INVALID_HANDLE_VALUE; }
  // The name may have been given to another file since open_map. A link put in its place is opened
  // itself, not followed, so it does not pass for the map.
  bool still_names_map() const {
    HANDLE handle = ::CreateFileW(final_path_.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool same = identity_of(handle) == identity_;
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    return same;
  }
  bool reopen_map(MapFacts& facts);
  static HANDLE console_handle_for(const std::wstring& path);

  HANDLE map_ = INVALID_HANDLE_VALUE;
  FileIdentity identity_;
  std::wstring final_path_;  // the file the map path names, after links
  std::string shown_path_;   // the map path as given
  HANDLE temporary_ = INVALID_HANDLE_VALUE;
  HANDLE backup_ = INVALID_HANDLE_VALUE;
  // Borrowed from the caller of open_map: it must outlive replace_map, which may set busy through
  // it.
  MapFacts* facts_ = nullptr;
};

// True does not promise a handle: a busy map returns true with map_ still invalid. False means the
// map cannot be opened at all.
bool Win32MapSystem::open_map(const char* path, MapFacts& facts) {
  facts_ = &facts;
  shown_path_ = path;
  std::wstring wide = system_path(path);
  bool held_by_console = false;  // that holds it open, so it cannot be replaced
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  // A missing map gives INVALID_FILE_ATTRIBUTES, which has every bit set, so it is ruled out
  // before the bits are tested.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    return false;
  }
  constexpr DWORD kAccess = GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL;
  facts.readable = true;
  // OPEN_ALWAYS creates a missing map here, so from this point an empty file stands at the path.
  map_ = ::CreateFileW(wide.c_str(), kAccess | GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file may allow writing but not reading; the second try asks for writing alone and reports
  // the map as not readable.
  if (map_ == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    facts.readable = false;
    map_ = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (map_ == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_SHARING_VIOLATION) return false;
    facts.readable = false;
    map_ = console_handle_for(wide);
    held_by_console = map_ != INVALID_HANDLE_VALUE;
    if (!held_by_console) {
      facts.regular = true;
      facts.busy = true;
      return true;
    }
  }
  // Identity and final path stay empty for a device, which makes is_map false and open_folder
  // refuse.
  if (::GetFileType(map_) != FILE_TYPE_DISK) {
    facts.readable = false;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(map_, &info) == 0) return false;
  identity_ = identity_of(map_);
  final_path_ = final_path_of(map_);
  facts.regular = true;
  // Replacing a file with several names would change only one of them and leave the others on the
  // old contents. A map held by the console's redirection cannot be replaced either, so it is
  // reported the same way.
  facts.one_name = info.nNumberOfLinks == 1 && !held_by_console;
  // Widened before the shift, or the high half would be lost: high 1 and low 5 give 4294967301.
  facts.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  return true;
}

// A map that another program holds open without sharing may be the console's own
// redirection (drvlist a.inf o.map > o.map): the map is then written through that handle.
HANDLE Win32MapSystem::console_handle_for(const std::wstring& path) {
  // Asking for attributes alone succeeds despite the other handle's refusal to share, which is
  // what makes the comparison possible.
  HANDLE named = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  FileIdentity identity = identity_of(named);
  if (named != INVALID_HANDLE_VALUE) ::CloseHandle(named);
  for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE console = ::GetStdHandle(stream);
    HANDLE own = INVALID_HANDLE_VALUE;
    // The duplicate belongs to this object, so closing map_ later leaves the console's own stream
    // open. If the path could not be opened, its identity is unknown and neither stream matches.
    if (identity_of(console) == identity &&
        ::DuplicateHandle(::GetCurrentProcess(), console, ::GetCurrentProcess(), &own, 0, FALSE,
                          DUPLICATE_SAME_ACCESS)) {
      return own;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// The file is made in the map's own folder so that the later rename stays on one volume. DELETE
// access is for marking and renaming, WRITE_DAC and WRITE_OWNER for take_attributes. Sharing
// nothing keeps other programs out while it is filled.
Step Win32MapSystem::create(MapPart part) {
  std::random_device random;
  HANDLE& file = handle_of(part);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Two numbers of 8 hex digits and the terminating zero.
    wchar_t digits[17];
    ::swprintf(digits, 17, L"%08x%08x", random(), random());
    std::wstring path = folder_of(final_path_) + L".drvlist-" + digits;
    file =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
                      0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      // Marked at once, so that little time passes in which a killed run could leave the file.
      mark_for_deletion(file, true);
      noted_files[slot_of(part)] = file;
      return Step::done;
    }
    DWORD error = ::GetLastError();
    // CREATE_NEW never opens an existing file; a taken name leads to another random one, up to 100
    // tries.
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    // Refused means the folder does not allow a new file; other errors, such as a full disk, are
    // failures.
    return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ? Step::refused
                                                                        : Step::failed;
  }
  return Step::failed;
}

// The old map's file attributes, its owner, and its access control list with its protection.
// The new map is refused when it cannot take the owner or the list; the backup keeps what it
// got.
Step Win32MapSystem::take_attributes(MapPart part) {
  HANDLE to = handle_of(part);
  FILE_BASIC_INFO basic{};
  if (part == MapPart::temporary &&
      ::GetFileInformationByHandleEx(map_, FileBasicInfo, &basic, sizeof basic)) {
    // Times left at zero are not changed, so only the attributes are copied.
    FILE_BASIC_INFO attributes{};
    attributes.FileAttributes = basic.FileAttributes;
    ::SetFileInformationByHandle(to, FileBasicInfo, &attributes, sizeof attributes);
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(map_, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return Step::done;  // nothing to take where the system keeps no access list
  }
  // Another user's map keeps its owner: only a new file that can be given it replaces it.
  PSID new_owner = nullptr;
  PSECURITY_DESCRIPTOR new_descriptor = nullptr;
  // Tried in order: no owner to keep, the new file already has the same owner, or the owner can be
  // set. The comparison comes first because setting an owner can need a privilege that an ordinary
  // user lacks.
  bool owned = owner == nullptr ||
               (::GetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &new_owner,
                                  nullptr, nullptr, nullptr, &new_descriptor) == ERROR_SUCCESS &&
                new_owner != nullptr && ::EqualSid(owner, new_owner)) ||
               ::SetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr,
                                 nullptr, nullptr) == ERROR_SUCCESS;
  if (new_descriptor != nullptr) ::LocalFree(new_descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  // Protection says whether the list takes entries from the folder. It is passed along so that a
  // protected map does not start inheriting and an unprotected one does not stop.
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                          : UNPROTECTED_DACL_SECURITY_INFORMATION);
  // Without the right owner the list is not tried.
  bool taken =
      owned && (dacl == nullptr || ::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr,
                                                     dacl, nullptr) == ERROR_SUCCESS);
  ::LocalFree(descriptor);
  return taken || part == MapPart::backup ? Step::done : Step::refused;
}

// Reads exactly size bytes or fails: reaching the end of the file early is a failure. A size of 0
// is done without a call. 3 GiB takes at least three reads, as each asks for at most 1 GiB.
Step Win32MapSystem::read_at(MapPart part, std::uint64_t at, char* bytes, std::size_t size) {
  while (size > 0) {
    OVERLAPPED place = place_at(at);
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(handle_of(part), bytes, chunk, &got, &place) || got == 0) return Step::failed;
    bytes += got;
    size -= got;
    at += got;
  }
  return Step::done;
}

Step Win32MapSystem::write_at(MapPart part, std::uint64_t at, const char* bytes, std::size_t size) {
  while (size > 0) {
    OVERLAPPED place = place_at(at);
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    // A write that succeeds with 0 bytes counts as failed, or the loop would never end.
    if (!::WriteFile(handle_of(part), bytes, chunk, &written, &place) || written == 0) {
      return Step::failed;
    }
    bytes += written;
    size -= written;
    at += written;
  }
  return Step::done;
}

// The map's own handle is closed for the rename (an open file cannot be replaced), and the map
// opened again, sharing everything, when the rename is refused: another program holds it open.
// That program shares nothing when even that is refused.
bool Win32MapSystem::reopen_map(MapFacts& facts) {
  // OPEN_EXISTING, so that a map removed meanwhile is not created again empty.
  map_ = ::CreateFileW(final_path_.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, kShareAll,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (map_ == INVALID_HANDLE_VALUE) {
    facts.busy = ::GetLastError() == ERROR_SHARING_VIOLATION;
    return false;
  }
  // Another file may have taken the name while the map was closed; it must not be written as if it
  // were the map.
  return identity_of(map_) == identity_;
}

// The name is checked while the map is still open. The deletion mark comes off before the rename,
// or the new map would vanish when its handle closes. After success map_ is closed and temporary_
// is the handle of the new map.
Step Win32MapSystem::replace_map() {
  if (!still_names_map() || !mark_for_deletion(temporary_, false)) return Step::failed;
  // The noted handle would follow the file through the rename, and a console event would then
  // delete the finished map.
  forget(MapPart::temporary);
  close_handle(map_);
  if (rename_by_handle(temporary_, final_path_, true)) return Step::done;
  // Read at once, before the calls below can overwrite it.
  DWORD error = ::GetLastError();
  mark_for_deletion(temporary_, true);
  noted_files[0] = temporary_;
  // Refused is returned only with the old map open again and unchanged in identity, so that it can
  // still be written through map_.
  if (!refused_for_sharing(error) || !reopen_map(*facts_)) return Step::failed;
  return Step::refused;
}

Step Win32MapSystem::name_backup() {
  if (!mark_for_deletion(backup_, false)) return Step::failed;
  forget(MapPart::backup);
  // Does not replace: an earlier backup of that name makes this fail and stays as it was. The new
  // one is then marked and noted again, so it goes with its handle.
  if (rename_by_handle(backup_, final_path_ + kBackupSuffix, false)) return Step::done;
  mark_for_deletion(backup_, true);
  noted_files[1] = backup_;
  return Step::failed;
}

// Works through the handle that name_backup left open; the file disappears when that handle
// closes.
Step Win32MapSystem::remove_backup() {
  if (!mark_for_deletion(backup_, true)) return Step::failed;
  close_handle(backup_);
  return Step::done;
}

}  // namespace

void hold_console_events(bool held) {
  if (held) {
    ::InterlockedIncrement(&signals_held);
    return;
  }
  // With two holds and an event between them, the first release leaves 1 and does nothing; the
  // second reaches 0 and ends the process.
  if (::InterlockedDecrement(&signals_held) == 0 && event_pending != 0) {
    // ExitProcess runs no destructors of objects on the stack, so the noted files are marked here
    // and go when the system closes their handles.
    remove_temporary_file_now();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }
}

// Asking has an effect: while events are held, the call itself records that one came. With no hold
// it records nothing and the caller must act.
bool console_events_held() {
  if (signals_held == 0) return false;
  event_pending = 1;
  return true;
}

// Only marks the files and leaves the handles open, as the map system object still owns them;
// calling it twice does no harm.
void remove_temporary_file_now() {
  for (int slot = 0; slot < 2; ++slot) {
    HANDLE file = noted_files[slot];
    if (file != INVALID_HANDLE_VALUE) mark_for_deletion(file, true);
  }
}

// The noted handles are shared by all objects made here, so two in use at once would overwrite
// each other's.
std::unique_ptr<MapSystem> make_map_system() {
  return std::make_unique<Win32MapSystem>();
}

}  // namespace drvlist
