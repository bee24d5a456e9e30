/*
 * Detects running instances through a named mutex and brings their windows forward.
 * CreateInstanceMarker and IsInstanceMarkerHeld build the same session-local name, so they meet
 * only when given the same file name. BringInstancesToFront finds other processes by executable
 * name, then walks the top-level windows twice: first those without an owner, then the remaining
 * visible ones.
 */
#include "platform/SingleInstance.h"

#include "platform/win32/win32.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <vector>

namespace platform {

namespace {

using win32::Widen;

bool SameNoCase(const std::wstring &a, const std::wstring &b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// C:\a\b.exe gives b.exe; a path without a separator is returned whole.
std::wstring FilePart(const std::wstring &path) {
  const size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

// False only if width and height are both zero or the rectangle cannot be read.
bool HasArea(HWND w) {
  RECT r;
  return GetWindowRect(w, &r) && (r.right - r.left != 0 || r.bottom - r.top != 0);
}

DWORD OwnerProcess(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid;
}

} // namespace

InstanceMarker CreateInstanceMarker(const std::string &fileName) {
  InstanceMarker marker;
  const std::wstring name = L"Local\\" + Widen(fileName);
  HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
  // Read at once, before another call can change it: when the mutex already exists, CreateMutexW
  // still succeeds and tells so only here.
  const DWORD error = GetLastError();
  marker.handle = h;
  marker.alreadyExists = h != nullptr && error == ERROR_ALREADY_EXISTS;
  return marker;
}

void ReleaseInstanceMarker(void *handle) { ReleaseMutex(static_cast<HANDLE>(handle)); }

bool IsInstanceMarkerHeld(const std::string &fileName) {
  const std::wstring name = L"Local\\" + Widen(fileName);
  win32::ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  if (mutex.Valid()) return true;
  // A mutex we may not open exists all the same.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

std::string ExecutableFileName() {
  // Large enough for the longest path Windows allows, so a long one is not cut.
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  // The name and its NUL fit in 256 characters: Windows file names have at most 255.
  std::wstring name = FilePart(buffer);
  if (name.size() > 255) name.resize(255);
  return win32::Narrow(name);
}

void BringInstancesToFront(const std::string &fileName) {
  const std::wstring wanted = Widen(fileName);
  std::vector<DWORD> pids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    const std::wstring exe(entry.szExeFile);
    if (entry.th32ProcessID == self) continue;
    if (SameNoCase(FilePart(exe), wanted) || SameNoCase(exe, wanted)) pids.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  if (pids.empty()) return;

  std::vector<HWND> first;
  for (const DWORD pid : pids) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      // The owner handle is zero for unowned windows, which leaves owned dialogs to the second
      // pass.
      if (GetWindowLongW(w, GWL_HWNDPARENT) == 0 && IsWindowVisible(w) && OwnerProcess(w) == pid && HasArea(w))
        first.push_back(w);
    }
  }
  // The walk collected each process's windows from top to bottom. Going backwards raises its
  // topmost window last, so their order is kept.
  for (auto it = first.rbegin(); it != first.rend(); ++it) {
    if (IsIconic(*it)) {
      // The asynchronous call does not wait for the other process, which might be hanging; the
      // pause gives it time to restore.
      ShowWindowAsync(*it, SW_RESTORE);
      Sleep(50);
    } else {
      SetForegroundWindow(*it);
    }
  }

  std::vector<HWND> second;
  for (const DWORD pid : pids) {
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (!IsWindowVisible(w) || OwnerProcess(w) != pid || !HasArea(w)) continue;
      wchar_t cls[256] = {0};
      GetClassNameW(w, cls, 255);
      // Windows of this class are skipped here, though the first pass may have raised them.
      if (SameNoCase(cls, L"TApplication")) continue;
      second.push_back(w);
    }
  }
  for (auto it = second.rbegin(); it != second.rend(); ++it) {
    // Already handled in the first pass.
    if (std::find(first.begin(), first.end(), *it) != first.end()) continue;
    if (IsIconic(*it)) {
      ShowWindowAsync(*it, SW_RESTORE);
    } else {
      SetForegroundWindow(*it);
    }
    Sleep(50);
  }
}

} // namespace platform
