/*
 * Writes a file through one Windows handle and reports errors as system codes, with 0 for success.
 */
#include "platform/WorkFile.h"

#include "platform/win32/win32.h"

namespace platform {

struct WorkFile::Impl {
  win32::ScopedHandle Handle;
};

WorkFile::WorkFile() : FImpl(std::make_unique<Impl>()) {}
WorkFile::~WorkFile() { Close(); }

uint32_t WorkFile::Create(const std::string &path) {
  Close();
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  FImpl->Handle.Reset(h);
  return 0;
}

uint32_t WorkFile::Write(const void *data, size_t size) {
  if (!FImpl->Handle.Valid()) return ERROR_INVALID_HANDLE;
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count, so large data goes in pieces: 600 MiB as 256, 256 and 88.
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(FImpl->Handle.Get(), p, chunk, &done, nullptr)) return GetLastError();
    p += done;
    size -= done;
  }
  return 0;
}

uint32_t WorkFile::Close() {
  if (!FImpl->Handle.Valid()) return 0;
  // Released from its owner first, so the handle is not closed twice, even if CloseHandle fails.
  // The destructor drops this code, so call Close directly to see an error.
  const BOOL ok = CloseHandle(FImpl->Handle.Release());
  return ok ? 0 : GetLastError();
}

bool WorkFile::IsOpen() const { return FImpl->Handle.Valid(); }

uint32_t SetPlacedFilePermissions(const std::string &, const std::string &) { return 0; }

} // namespace platform
