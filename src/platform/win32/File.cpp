#include "platform/File.h"

#include "platform/win32/win32.h"

namespace platform {

using win32::LastError;
using win32::Widen;

struct File::Impl {
  win32::ScopedHandle handle;
};

File::File() : FImpl(std::make_unique<Impl>()) {}
File::~File() { Close(); }

uint32_t File::Open(const std::string &path, Mode mode, Share share) {
  Close();
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
  case Mode::Read: break;
  case Mode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  case Mode::Replace:
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
    break;
  case Mode::CreateNew:
    access = GENERIC_WRITE;
    disposition = CREATE_NEW;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    break;
  case Mode::CreatePrivate:
    access = GENERIC_WRITE;
    disposition = CREATE_ALWAYS;
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    break;
  }
  DWORD shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (share == Share::Read) shareMode = FILE_SHARE_READ;
  if (share == Share::None) shareMode = 0;
  HANDLE h = CreateFileW(Widen(path).c_str(), access, shareMode, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  FImpl->handle.Reset(h);
  return 0;
}

uint32_t File::Close() {
  if (!FImpl->handle.Valid()) return 0;
  return CloseHandle(FImpl->handle.Release()) ? 0 : LastError();
}

uint32_t File::CloseAndRemove(const std::string &path) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  const uint32_t closed = Close();
  if (!DeleteFileW(Widen(path).c_str())) return LastError();
  return closed;
}

bool File::IsOpen() const { return FImpl->handle.Valid(); }

uint32_t File::Read(void *buffer, size_t size, size_t &done) {
  done = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  DWORD got = 0;
  const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  if (!ReadFile(FImpl->handle.Get(), buffer, want, &got, nullptr)) return LastError();
  done = got;
  return 0;
}

uint32_t File::Write(const void *buffer, size_t size) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  const char *p = static_cast<const char *>(buffer);
  while (size > 0) {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(FImpl->handle.Get(), p, want, &written, nullptr)) return LastError();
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
  return SetEndOfFile(FImpl->handle.Get()) ? 0 : LastError();
}

uint32_t File::Flush() {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return FlushFileBuffers(FImpl->handle.Get()) ? 0 : LastError();
}

} // namespace platform
