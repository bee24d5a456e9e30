/*
 * Keeps one Win32 file handle in Impl and reports outcomes as numbers: 0 for success, otherwise a
 * Windows error code or kErrorNotRegularFile. Open fills the handle, and the calls that need it
 * answer ERROR_INVALID_HANDLE without one. Read, Write, Seek, Position and Truncate share the
 * handle's file pointer, so their order matters. A file opened with Mode::CreatePrivate can be
 * written, flushed and then renamed over its target by PlaceAt while it is still open.
 */
#include "platform/File.h"

#include "platform/OsError.h"
#include "platform/win32/win32.h"

#include <algorithm>
#include <vector>

namespace platform {

using win32::LastError;
using win32::Widen;

struct File::Impl {
  win32::ScopedHandle handle;
};

File::File() : FImpl(std::make_unique<Impl>()) {}
// The result of this Close is lost; a caller that must know of a failure calls Close itself.
File::~File() { Close(); }

uint32_t File::Open(const std::string &path, Mode mode, Share share) {
  // The old file is given up first, even if the new one then fails to open.
  Close();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
  case Mode::Read:
  case Mode::ReadPrivate: break;
  case Mode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  case Mode::Replace:
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
    break;
  case Mode::CreateNew:
    access = GENERIC_WRITE;
    disposition = CREATE_NEW;
    // A symbolic link at the path is not followed: CREATE_NEW fails on the link instead of
    // creating the file it points to.
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    break;
  case Mode::CreatePrivate:
    // DELETE: the open file is renamed into its place (PlaceAt).
    access = GENERIC_READ | GENERIC_WRITE | DELETE;
    disposition = CREATE_NEW;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    break;
  }
  DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (share == Share::Read) shareMode = FILE_SHARE_READ;
  if (share == Share::None) shareMode = 0;
  const std::wstring wide = Widen(path);
  HANDLE h = CreateFileW(wide.c_str(), access, shareMode, nullptr, disposition, flags, nullptr);
  // A file left at the path is deleted rather than reused: a new file takes
  // the folder's permissions, not those someone gave the old one.
  if (h == INVALID_HANDLE_VALUE && mode == Mode::CreatePrivate && GetLastError() == ERROR_FILE_EXISTS) {
    if (!DeleteFileW(wide.c_str())) return LastError();
    h = CreateFileW(wide.c_str(), access, shareMode, nullptr, disposition, flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // Ownership starts here, so the return below closes the handle; FImpl receives it only after the
  // type check.
  win32::ScopedHandle opened(h);
  // Only files on a disk: a pipe, the console or a device (NUL, COM1) named
  // by the path would be read or written as if it were the file.
  if (GetFileType(h) != FILE_TYPE_DISK) return kErrorNotRegularFile;
  FImpl->handle = std::move(opened);
  return 0;
}

uint32_t File::Close() {
  if (!FImpl->handle.Valid()) return 0;
  // Release empties the member before the result is known, so a second Close returns 0 even after
  // a failed one.
  return CloseHandle(FImpl->handle.Release()) ? 0 : LastError();
}

uint32_t File::CloseAndRemove(const std::string &path) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  // Closed first, since a handle opened without delete sharing would block the deletion. A close
  // error is returned only if the deletion works.
  const uint32_t closed = Close();
  if (!DeleteFileW(Widen(path).c_str())) return LastError();
  return closed;
}

bool File::IsOpen() const { return FImpl->handle.Valid(); }

uint32_t File::Read(void *buffer, size_t size, size_t &done) {
  done = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  DWORD got = 0;
  // One call reads at most 1 GiB, so a request for 3 GiB comes back short and the caller has to
  // loop. A return of 0 with done at 0 for a nonzero size means the end of the file.
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!ReadFile(FImpl->handle.Get(), buffer, want, &got, nullptr)) return LastError();
  done = got;
  return 0;
}

uint32_t File::Write(const void *buffer, size_t size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  const char *p = static_cast<const char *>(buffer);
  // Loops until everything is written: 2.5 GiB goes out as 1, 1 and 0.5 GiB. After an error, part
  // of the data may already be in the file.
  while (size > 0) {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(FImpl->handle.Get(), p, want, &written, nullptr)) return LastError();
    // Without this check, a write that succeeds with no progress would loop forever.
    if (written == 0) return ERROR_WRITE_FAULT;
    p += written;
    size -= written;
  }
  return 0;
}

uint32_t File::Seek(int64_t position) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER li;
  li.QuadPart = position;
  return SetFilePointerEx(FImpl->handle.Get(), li, nullptr, FILE_BEGIN) ? 0 : LastError();
}

uint32_t File::Position(int64_t &position) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER now;
  // Moving by zero from the current place changes nothing and reports where the pointer stands.
  if (!SetFilePointerEx(FImpl->handle.Get(), zero, &now, FILE_CURRENT)) return LastError();
  position = now.QuadPart;
  return 0;
}

uint32_t File::Size(int64_t &size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  LARGE_INTEGER li;
  if (!GetFileSizeEx(FImpl->handle.Get(), &li)) return LastError();
  size = li.QuadPart;
  return 0;
}

uint32_t File::Truncate() {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  // The file ends at the current pointer, so Seek comes first; a pointer beyond the end makes the
  // file longer.
  return SetEndOfFile(FImpl->handle.Get()) ? 0 : LastError();
}

uint32_t File::Flush() {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(FImpl->handle.Get()) ? 0 : LastError();
}

uint32_t File::SetPermissions(uint32_t) { return IsOpen() ? 0 : ERROR_INVALID_HANDLE; }

uint32_t File::SetLastWriteTime(std::chrono::system_clock::time_point time) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  // FILETIME counts 100 ns from 1601-01-01; the system clock counts from 1970.
  const int64_t ticks =
      std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(time.time_since_epoch())
          .count() +
      116444736000000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return SetFileTime(FImpl->handle.Get(), nullptr, nullptr, &ft) ? 0 : LastError();
}

uint32_t File::SetPlacedPermissions(const std::string &) { return IsOpen() ? 0 : ERROR_INVALID_HANDLE; }

uint32_t File::PlaceAt(const std::string &target) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  const std::wstring wide = Widen(target);
  // RootDirectory stays null, so the name must be a full path. The first call counts the
  // terminator and the second does not: "C:\a.txt" gives 9, then 8.
  DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return LastError();
  std::wstring full(length, L'\0');
  length = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (length == 0 || length >= full.size()) return LastError();
  full.resize(length);
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + (full.size() + 1) * sizeof(WCHAR));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  // The length is in bytes without the terminator: 8 characters make 16.
  info->FileNameLength = static_cast<DWORD>(full.size() * sizeof(WCHAR));
  std::copy(full.begin(), full.end(), info->FileName);
  info->FileName[full.size()] = L'\0';
  return SetFileInformationByHandle(FImpl->handle.Get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))
             ? 0
             : LastError();
}

} // namespace platform
