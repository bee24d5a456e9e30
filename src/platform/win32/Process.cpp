#include "platform/Process.h"

#include "platform/win32/win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <vector>

namespace platform {

namespace {

// NOCLOSEPROCESS: keep the process handle; NOASYNC: the call is finished
// when it returns; FLAG_NO_UI: the shell shows no error box of its own.
constexpr ULONG kExecuteMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
static_assert(kExecuteMask == 0x540);

class Win32Program : public TStartedProgram {
public:
  explicit Win32Program(HANDLE process) : FProcess(process) {}

  bool WaitForEnd(unsigned milliseconds) override {
    return WaitForSingleObject(FProcess.Get(), milliseconds) != WAIT_TIMEOUT;
  }

  bool ExitCode(uint32_t &code) override {
    DWORD value = 0;
    if (!GetExitCodeProcess(FProcess.Get(), &value)) return false;
    // STILL_ACTIVE is also a code a program may end with: ask whether it ran on.
    if (value == STILL_ACTIVE && WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) return false;
    code = value;
    return true;
  }

private:
  win32::ScopedHandle FProcess;
};

} // namespace

std::unique_ptr<TStartedProgram> StartProgram(const std::string &file, const std::string &parameters) {
  const std::wstring wideFile = win32::Widen(file);
  const std::wstring wideParameters = win32::Widen(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = kExecuteMask;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = wideFile.c_str();
  info.lpParameters = wideParameters.c_str();
  info.lpDirectory = nullptr; // the started program keeps our working folder
  info.nShow = SW_SHOW;
  // The answer itself is not looked at: without a process there is nothing to wait for.
  ShellExecuteExW(&info);
  if (info.hProcess == nullptr) return nullptr;
  return std::make_unique<Win32Program>(info.hProcess);
}

namespace {

std::wstring UpperName(std::wstring name) {
  for (wchar_t &c : name) c = static_cast<wchar_t>(std::towupper(c));
  return name;
}

// This process's environment block with the changes: names compared without
// regard to case, sorted as CreateProcessW expects. The entries of drives'
// current folders ("=C:=C:\x") stay in front.
std::wstring ChangedEnvironmentBlock(const TEnvironmentChanges &changes) {
  std::vector<std::wstring> hidden;
  std::map<std::wstring, std::wstring> entries; // upper-case name -> "Name=value"
  wchar_t *block = GetEnvironmentStringsW();
  for (const wchar_t *p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    if (entry[0] == L'=') {
      hidden.push_back(entry);
      continue;
    }
    entries[UpperName(entry.substr(0, entry.find(L'=')))] = entry;
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  for (const TEnvironmentChange &change : changes) {
    const std::wstring name = win32::Widen(change.Name);
    if (change.Value)
      entries[UpperName(name)] = name + L"=" + win32::Widen(*change.Value);
    else
      entries.erase(UpperName(name));
  }
  std::wstring out;
  for (const std::wstring &entry : hidden) out += entry + L'\0';
  for (const auto &kv : entries) out += kv.second + L'\0';
  out += L'\0';
  return out;
}

// An inheritable copy of one of this process's standard handles; none when
// the process has no such handle.
win32::ScopedHandle InheritableStandardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return {};
  return win32::ScopedHandle(copy);
}

} // namespace

std::unique_ptr<TStartedProgram> StartChildProgram(const std::string &file, const std::string &parameters,
                                                   const TEnvironmentChanges &environment) {
  const std::wstring wideFile = win32::Widen(file);
  // A Windows path holds no double quote: quoted, the name is read back whole.
  std::wstring commandLine = L"\"" + wideFile + L"\"";
  if (!parameters.empty()) commandLine += L" " + win32::Widen(parameters);
  std::wstring block = ChangedEnvironmentBlock(environment);

  // The child writes where we write: a script that runs the starter reads the
  // downloader's error text on the starter's standard error.
  const win32::ScopedHandle input = InheritableStandardHandle(STD_INPUT_HANDLE);
  const win32::ScopedHandle output = InheritableStandardHandle(STD_OUTPUT_HANDLE);
  const win32::ScopedHandle error = InheritableStandardHandle(STD_ERROR_HANDLE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const bool handOn = input.Valid() || output.Valid() || error.Valid();
  if (handOn) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.Get();
    startup.hStdOutput = output.Get();
    startup.hStdError = error.Get();
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(wideFile.c_str(), commandLine.data(), nullptr, nullptr, handOn ? TRUE : FALSE,
                      CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info))
    return nullptr;
  if (info.hThread != nullptr) CloseHandle(info.hThread);
  if (info.hProcess == nullptr) return nullptr;
  return std::make_unique<Win32Program>(info.hProcess);
}

std::optional<std::string> EnvironmentValue(const std::string &name) {
  const std::wstring wideName = win32::Widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < value.size()) {
      value.resize(n);
      return win32::Narrow(value);
    }
    value.resize(n);
  }
}

uint32_t MakeUserExecutable(const std::string &) { return 0; }

std::string UntrustedProgramReason(const std::string &) { return {}; }

} // namespace platform
