#include "platform/PrivateFile.h"

#include "platform/FileSystem.h"

namespace platform {

uint32_t CreatePrivateFolderTree(const std::string &folder) { return CreateFolderTree(folder); }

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
