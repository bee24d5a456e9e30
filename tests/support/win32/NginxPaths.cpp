/*
 * Translates paths between Windows and the Linux system below Wine, and finds this process's Linux
 * id. UnixPathOf asks Wine itself and throws on real Windows, while NativePathOf only rewrites the
 * text.
 */
#include "support/HostPaths.h"

#include "platform/win32/win32.h"

#include <fstream>
#include <stdexcept>

namespace testsupport {
namespace {

// Wine's own mapping from Windows paths to Linux ones; absent on Windows.
using UnixFileNameFn = char *(__cdecl *)(const wchar_t *);

UnixFileNameFn UnixFileName() {
  // Looked up once and kept; on Windows the kept result is null, which UnixPathOf turns into an
  // error.
  static const auto fn = reinterpret_cast<UnixFileNameFn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  return fn;
}

} // namespace

std::string UnixPathOf(const std::filesystem::path &path) {
  const auto fn = UnixFileName();
  if (fn == nullptr) throw std::runtime_error("not running under Wine: no Linux path for " + path.string());
  char *unix = fn(std::filesystem::absolute(path).wstring().c_str());
  if (unix == nullptr) throw std::runtime_error("no Linux path for " + path.string());
  std::string result(unix);
  // Wine allocates the name on the process heap, so it is freed there, after the copy is taken.
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Relies on Wine's usual Z: drive for the Linux root: "/tmp/a" becomes "Z:\tmp\a".
std::filesystem::path NativePathOf(const std::string &unixPath) {
  std::wstring wide = platform::win32::Widen(unixPath);
  for (auto &c : wide)
    if (c == L'/') c = L'\\';
  return std::filesystem::path(L"Z:" + wide);
}

std::string ShellProgram() { return "/bin/sh"; }

bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

int64_t UnixProcessId() {
  // Wine opens files in the calling process, so /proc/self is this program.
  std::ifstream in(L"Z:\\proc\\self\\stat");
  // Stays 0 when the file cannot be opened or read, which the check below reports.
  int64_t pid = 0;
  in >> pid;
  if (pid <= 0) throw std::runtime_error("the Linux process id is not known");
  return pid;
}

} // namespace testsupport
