/*
 * Works on files and folders by path: each call widens its UTF-8 names, asks Windows and gives
 * back a bool or an error code, with 0 for success. No state is kept between calls, so another
 * process can change a path between a check and the step after it. Replacing goes through a copy
 * beside the target, so that the last step is a rename on one volume. FlushFolder,
 * FolderOthersCanWrite and SetPlacedFilePermissions examine and change nothing here and report
 * success.
 */
#include "platform/FileSystem.h"

#include <random>

#include "platform/OsError.h"
#include "platform/win32/win32.h"

namespace platform {

namespace {

using win32::LastError;
using win32::Narrow;
using win32::Widen;

// FILETIME counts 100 ns from 1601-01-01; the system clock counts from 1970.
constexpr int64_t kEpochDifference100ns = 116444736000000000LL;

// The inverse of FromFileTime. The count is split into two 32-bit halves: 1970-01-01 itself
// becomes high 0x019DB1DE and low 0xD53E8000.
FILETIME ToFileTime(FileTime time) {
  const auto ticks =
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
          .count() +
      kEpochDifference100ns;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

FileTime FromFileTime(const FILETIME &ft) {
  // The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
  // Times before 1970 come out negative.
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
      kEpochDifference100ns;
  return FileTime(std::chrono::duration_cast<FileTime::duration>(
      std::chrono::duration<int64_t, std::ratio<1, 10000000>>(ticks)));
}

bool Attributes(const std::string &path, WIN32_FILE_ATTRIBUTE_DATA &data) {
  return GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data) != FALSE;
}

} // namespace

bool FileExists(const std::string &path) {
  const DWORD attr = GetFileAttributesW(Widen(path).c_str());
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
  // A file another process opened without sharing still exists; only its
  // attributes cannot be read through the path.
  const DWORD code = GetLastError();
  // Only these two codes leave the question open; after others, such as a missing path, the answer
  // is no.
  if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) return false;
  WIN32_FIND_DATAW found;
  // The search reads the entry from the parent folder, so it needs no access to the file itself.
  HANDLE h = FindFirstFileW(Widen(path).c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(const std::string &path) {
  const DWORD attr = GetFileAttributesW(Widen(path).c_str());
  // False also when the attributes cannot be read, so it does not prove that the path is free.
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

uint32_t RemoveFile(const std::string &path) { return DeleteFileW(Widen(path).c_str()) ? 0 : LastError(); }

uint32_t CopyFileNoReplace(const std::string &source, const std::string &target) {
  {
    // A pipe or a device would be read as if it were the file (File.cpp).
    win32::ScopedHandle h(CreateFileW(Widen(source).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A source that cannot be opened is let through, so that CopyFileW reports the error. The
    // block closes this handle before the copy starts.
    if (h.Valid() && GetFileType(h.Get()) != FILE_TYPE_DISK) return kErrorNotRegularFile;
  }
  // TRUE makes the copy fail if the target exists, with no separate check that another process
  // could overtake.
  return CopyFileW(Widen(source).c_str(), Widen(target).c_str(), TRUE) ? 0 : LastError();
}

uint32_t MoveFileNoReplace(const std::string &source, const std::string &target) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target is an error. The flag given allows a move
  // to another volume, done as a copy and a delete.
  return MoveFileExW(Widen(source).c_str(), Widen(target).c_str(), MOVEFILE_COPY_ALLOWED) ? 0 : LastError();
}

uint32_t GetFileLastWriteTime(const std::string &path, FileTime &time) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data)) return LastError();
  time = FromFileTime(data.ftLastWriteTime);
  return 0;
}

uint32_t SetFileLastWriteTime(const std::string &path, FileTime time) {
  // Only the right to write attributes is asked for, and FILE_FLAG_BACKUP_SEMANTICS lets the path
  // be a folder too.
  win32::ScopedHandle h(CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  const FILETIME ft = ToFileTime(time);
  // The two null arguments leave the creation and access times as they are.
  return SetFileTime(h.Get(), nullptr, nullptr, &ft) ? 0 : LastError();
}

uint32_t FileSize(const std::string &path, int64_t &size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!Attributes(path, data)) return LastError();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  // The size arrives in two halves: high 1 and low 0 make 4294967296 bytes.
  size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  return 0;
}

uint32_t GetFileReadOnly(const std::string &path, bool &readOnly) {
  const DWORD attr = GetFileAttributesW(Widen(path).c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return LastError();
  readOnly = (attr & FILE_ATTRIBUTE_READONLY) != 0;
  return 0;
}

uint32_t SetFileReadOnly(const std::string &path, bool readOnly) {
  const std::wstring wide = Widen(path);
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return LastError();
  // Only the one bit changes: 0x21 (archive and read-only) becomes 0x20 when the file is made
  // writable, and the other attributes are kept.
  const DWORD wanted = readOnly ? (attr | FILE_ATTRIBUTE_READONLY) : (attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (wanted == attr) return 0;
  return SetFileAttributesW(wide.c_str(), wanted) ? 0 : LastError();
}

uint32_t FlushFolder(const std::string &) { return 0; }

uint32_t CreateFolderTree(const std::string &path) {
  std::wstring wide = Widen(path);
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  // Nothing is left of an empty path or of one made of separators alone, such as "\".
  if (wide.empty()) return ERROR_PATH_NOT_FOUND;
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr != INVALID_FILE_ATTRIBUTES)
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_ALREADY_EXISTS;
  // Parents are made first, by recursion. For "C:\a\b" the parent is "C:\a", whose own parent "C:"
  // is a root; so "C:\a" is created, then "C:\a\b". If a later step fails, the folders already
  // made stay.
  const size_t cut = wide.find_last_of(L"\\/");
  // Stop at a drive ("C:"), a share root or the "\\?\" prefix: those are not made.
  if (cut != std::wstring::npos && cut > 0) {
    const std::wstring parent = wide.substr(0, cut);
    const bool isRoot = parent.size() == 2 && parent[1] == L':';
    if (!isRoot && parent != L"\\\\?" && parent.back() != L'\\') {
      if (const uint32_t code = CreateFolderTree(win32::Narrow(parent))) return code;
    }
  }
  if (CreateDirectoryW(wide.c_str(), nullptr)) return 0;
  const DWORD code = GetLastError();
  // Another process may have made the folder since the check above; that counts as success, but a
  // file of that name does not.
  if (code == ERROR_ALREADY_EXISTS && DirectoryExists(win32::Narrow(wide))) return 0;
  return code != 0 ? code : ERROR_GEN_FAILURE;
}

uint32_t GetFileLinks(const std::string &path, FileLinks &links) {
  const std::wstring wide = Widen(path);
  const DWORD attr = GetFileAttributesW(wide.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return LastError();
  // The attributes are those of the link itself, and any reparse point counts, a junction
  // included.
  links.symbolic = (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // This open follows the link, so names counts the hard links of the file it leads to, and a link
  // to nothing ends in an error. Access 0 is enough to read the information.
  win32::ScopedHandle h(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.Valid()) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.Get(), &info)) return LastError();
  links.names = info.nNumberOfLinks;
  return 0;
}

uint32_t CheckFolderTakesFiles(const std::string &folder) {
  // A file of a name no one uses, deleted by the system when its handle
  // closes, also when the process is ended before.
  std::random_device random;
  std::wstring name = Widen(folder);
  if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
  name += L"~haulo-probe-" + std::to_wstring(random()) + L"-" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  // CREATE_NEW keeps the probe from ever opening an existing file. Success shows that a file can
  // be created here, not that there is room for its contents.
  win32::ScopedHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.Valid() ? 0 : LastError();
}

// Gives bare names without the folder, and does not enter subfolders. After an error names may
// hold the part of the list read so far.
uint32_t ListFolderFiles(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  std::wstring pattern = Widen(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  // An empty drive root has no "." entry, so the search finds nothing there; that is an empty
  // list, not an error.
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastError();
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(h, &found));
  // The code is taken before FindClose can change it; it tells the end of the list from a search
  // that broke off.
  const DWORD code = GetLastError();
  FindClose(h);
  return code == ERROR_NO_MORE_FILES ? 0 : (code != 0 ? code : ERROR_GEN_FAILURE);
}

namespace {

// What a cross-volume replace and a replacing copy share: a copy beside the
// target that takes its place in one step.
uint32_t CopyBesideAndReplace(const std::wstring &source, const std::wstring &target) {
  // In the target's own folder, and so normally on its volume, where the final move is a rename.
  // An existing file of this name is overwritten.
  const std::wstring part = target + L".part";
  uint32_t code = 0;
  if (!CopyFileW(source.c_str(), part.c_str(), FALSE) ||
      !MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    code = LastError();
  // The error is already stored, so the deletion cannot replace it.
  if (code != 0) DeleteFileW(part.c_str());
  return code;
}

} // namespace

uint32_t ReplaceFileWith(const std::string &source, const std::string &target) {
  const std::wstring from = Widen(source), to = Widen(target);
  // MOVEFILE_COPY_ALLOWED is left out on purpose: a move to another volume then fails with
  // ERROR_NOT_SAME_DEVICE and takes the route below, which never shows a half-written target.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  const uint32_t code = LastError();
  if (code != ERROR_NOT_SAME_DEVICE) return code;
  if (const uint32_t copyCode = CopyBesideAndReplace(from, to)) return copyCode;
  // The target is already in place, so an error here means that the source is still there as well.
  return DeleteFileW(from.c_str()) ? 0 : LastError();
}

uint32_t CopyFileReplacing(const std::string &source, const std::string &target) {
  const std::wstring from = Widen(source);
  const DWORD attr = GetFileAttributesW(from.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES) return LastError();
  // A folder is refused before any copy is begun.
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  return CopyBesideAndReplace(from, Widen(target));
}

uint32_t FolderOthersCanWrite(const std::string &, bool &shared, std::string &which) {
  shared = false;
  which.clear();
  return 0;
}

// Exchanges two folders by three renames: target to aside, fresh to target, aside to fresh.
// Afterwards the path fresh holds the old contents. If the target does not exist, one rename is
// enough and nothing is left at fresh. For a moment between the renames no folder stands at
// target.
uint32_t SwapFolders(const std::string &fresh, const std::string &target) {
  const DWORD freshAttr = GetFileAttributesW(Widen(fresh).c_str());
  if (freshAttr == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((freshAttr & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  const DWORD targetAttr = GetFileAttributesW(Widen(target).c_str());
  if (targetAttr == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return code != 0 ? code : ERROR_GEN_FAILURE;
    return MoveFileExW(Widen(fresh).c_str(), Widen(target).c_str(), 0) ? 0 : LastError();
  }
  if ((targetAttr & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  // No call exchanges two folders: the target steps aside under a third name.
  std::wstring aside;
  for (unsigned n = 0;; ++n) {
    // For process 1234 and a target "app" the first name tried is "app.old-1234-0", then
    // "app.old-1234-1", until one is not taken.
    aside = Widen(target) + L".old-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n);
    if (GetFileAttributesW(aside.c_str()) == INVALID_FILE_ATTRIBUTES) break;
  }
  if (!MoveFileExW(Widen(target).c_str(), aside.c_str(), 0)) return LastError();
  if (!MoveFileExW(Widen(fresh).c_str(), Widen(target).c_str(), 0)) {
    // The code is kept before the undoing move, which may set another; the caller gets the reason
    // of the first failure.
    const uint32_t code = LastError();
    MoveFileExW(aside.c_str(), Widen(target).c_str(), 0);
    return code;
  }
  if (!MoveFileExW(aside.c_str(), Widen(fresh).c_str(), 0)) {
    const uint32_t code = LastError();
    // Undone in reverse order: the old folder can return to target only after the new one has left
    // it.
    if (MoveFileExW(Widen(target).c_str(), Widen(fresh).c_str(), 0)) MoveFileExW(aside.c_str(), Widen(target).c_str(), 0);
    return code;
  }
  return 0;
}

uint32_t SetPlacedFilePermissions(const std::string &, const std::string &) { return 0; }


} // namespace platform
