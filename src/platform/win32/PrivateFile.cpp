#include "platform/PrivateFile.h"

#include "platform/win32/win32.h"

#include <algorithm>
#include <random>

#include "base/SecureZero.h"
#include "platform/FileSystem.h"

namespace platform {

uint32_t CreatePrivateFolderTree(const std::string &folder) { return CreateFolderTree(folder); }

uint32_t ReadPrivateFile(const std::string &path, std::string &bytes) {
  bytes.clear();
  win32::ScopedHandle file(CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return GetLastError();
  char buffer[4096];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &done, nullptr)) {
      const uint32_t rc = GetLastError();
      SecureZero(buffer, sizeof buffer);
      SecureZero(bytes);
      return rc;
    }
    if (done == 0) break;
    bytes.append(buffer, done);
  }
  SecureZero(buffer, sizeof buffer);
  return 0;
}

uint32_t WritePrivateFile(const std::string &path, std::string_view bytes) {
  std::random_device random;
  const std::wstring work = win32::Widen(path + ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                                         std::to_string(random() & 0xFFFFFF));
  win32::ScopedHandle file(
      CreateFileW(work.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return GetLastError();
  uint32_t rc = 0;
  size_t done = 0;
  while (rc == 0 && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr))
      rc = GetLastError();
    else
      done += written;
  }
  if (rc == 0 && !FlushFileBuffers(file.Get())) rc = GetLastError();
  file.Reset();
  if (rc == 0 &&
      !MoveFileExW(work.c_str(), win32::Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    rc = GetLastError();
  if (rc != 0) DeleteFileW(work.c_str());
  return rc;
}

uint32_t CreatePrivateFile(const std::string &path, std::string_view bytes) {
  const std::wstring wide = win32::Widen(path);
  win32::ScopedHandle file(
      CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return GetLastError();
  uint32_t rc = 0;
  size_t done = 0;
  while (rc == 0 && done < bytes.size()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file.Get(), bytes.data() + done, chunk, &written, nullptr))
      rc = GetLastError();
    else
      done += written;
  }
  if (rc == 0 && !FlushFileBuffers(file.Get())) rc = GetLastError();
  file.Reset();
  if (rc != 0) DeleteFileW(wide.c_str());
  return rc;
}

uint32_t FileOthersCanRead(const std::string &, bool &readable) {
  readable = false;
  return 0;
}

} // namespace platform
