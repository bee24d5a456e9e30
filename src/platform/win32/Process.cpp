#include "platform/Process.h"

#include "platform/win32/win32.h"

#include <shellapi.h>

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

uint32_t MakeUserExecutable(const std::string &) { return 0; }

} // namespace platform
