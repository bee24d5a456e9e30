#include "support/ChildProcess.h"
#include "support/ChildOutput.h"

#include "platform/win32/win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testsupport {

using platform::win32::Narrow;
using platform::win32::ScopedHandle;
using platform::win32::Widen;

namespace {

std::wstring UpperName(const std::wstring &name) {
  std::wstring up = name;
  for (auto &c : up) c = static_cast<wchar_t>(std::towupper(c));
  return up;
}

// The environment block: the current one with the changes, sorted by name
// ignoring case, as CreateProcessW expects.
std::wstring BuildEnvironment(const Environment &env) {
  std::map<std::wstring, std::wstring> entries; // upper-case name -> "Name=value"
  wchar_t *block = GetEnvironmentStringsW();
  for (const wchar_t *p = block; p != nullptr && *p != L'\0'; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    const size_t eq = entry.find(L'=', entry[0] == L'=' ? 1 : 0);
    if (eq == std::wstring::npos) continue;
    entries[UpperName(entry.substr(0, eq))] = entry;
  }
  if (block != nullptr) FreeEnvironmentStringsW(block);
  for (const auto &name : env.unset) entries.erase(UpperName(Widen(name)));
  for (const auto &kv : env.set) entries[UpperName(Widen(kv.first))] = Widen(kv.first) + L"=" + Widen(kv.second);
  std::wstring out;
  for (const auto &kv : entries) {
    out += kv.second;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

} // namespace

struct ChildProcess::Impl : ChildOutput {
  ScopedHandle process;
  ScopedHandle thread;
  ScopedHandle stdinWrite;
  DWORD pid = 0;

  // Polls both pipes so that a grandchild holding them open cannot keep Wait
  // from returning.
  void ReadLoop(HANDLE outRead, HANDLE errRead) {
    HANDLE pipes[2] = {outRead, errRead};
    bool open[2] = {true, true};
    char buffer[65536];
    while ((open[0] || open[1]) && !stop) {
      bool any = false;
      for (int i = 0; i < 2; ++i) {
        if (!open[i]) continue;
        DWORD available = 0;
        if (!PeekNamedPipe(pipes[i], nullptr, 0, nullptr, &available, nullptr)) {
          open[i] = false;
          continue;
        }
        if (available == 0) continue;
        DWORD got = 0;
        if (!ReadFile(pipes[i], buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) {
          open[i] = false;
          continue;
        }
        any = true;
        Append(i, buffer, got);
      }
      if (!any) Sleep(5);
    }
    CloseHandle(outRead);
    CloseHandle(errRead);
    MarkDone();
  }

};

ChildProcess::ChildProcess() : FImpl(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (IsRunning()) Kill();
  CloseStdin();
  FImpl->stop = true;
  if (FImpl->reader.joinable()) FImpl->reader.join();
}

void ChildProcess::Start(const std::string &program, const std::vector<std::string> &args, const Environment &env) {
  if (FImpl->process.Valid()) throw std::runtime_error("process already started");
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::string commandLine = QuoteWindowsArgument(program);
  for (const auto &a : args) commandLine += " " + QuoteWindowsArgument(a);
  std::wstring wideCommand = Widen(commandLine);
  std::wstring environment = BuildEnvironment(env);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi{};
  const BOOL ok = CreateProcessW(Widen(program).c_str(), wideCommand.data(), nullptr, nullptr, TRUE,
                                 CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(), nullptr, &si, &pi);
  const DWORD error = GetLastError();
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!ok) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("cannot start " + program + ": error " + std::to_string(error));
  }
  FImpl->thread.Reset(pi.hThread);
  FImpl->process.Reset(pi.hProcess);
  FImpl->pid = pi.dwProcessId;
  FImpl->stdinWrite.Reset(inWrite);
  FImpl->reader = std::thread([impl = FImpl.get(), outRead, errRead] { impl->ReadLoop(outRead, errRead); });
}

void ChildProcess::WriteStdin(const std::string &text) {
  size_t done = 0;
  while (FImpl->stdinWrite.Valid() && done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(FImpl->stdinWrite.Get(), text.data() + done, static_cast<DWORD>(text.size() - done), &written,
                   nullptr) ||
        written == 0)
      break;
    done += written;
  }
}

void ChildProcess::CloseStdin() { FImpl->stdinWrite.Reset(); }

bool ChildProcess::IsRunning() {
  return FImpl->process.Valid() && WaitForSingleObject(FImpl->process.Get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForOutput(const std::string &text, int timeoutMs) {
  return FImpl->WaitFor(text, timeoutMs);
}

ProcessResult ChildProcess::Wait(int timeoutMs) {
  ProcessResult result;
  CloseStdin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (FImpl->process.Valid() && WaitForSingleObject(FImpl->process.Get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    result.timedOut = true;
    Kill();
  }
  FImpl->FinishOutput(deadline);
  DWORD code = static_cast<DWORD>(-1);
  if (FImpl->process.Valid()) GetExitCodeProcess(FImpl->process.Get(), &code);
  result.exitCode = static_cast<int>(code);
  FImpl->CopyTo(result.out, result.err);
  return result;
}

void ChildProcess::Kill() {
  if (IsRunning()) {
    TerminateProcess(FImpl->process.Get(), 137);
    WaitForSingleObject(FImpl->process.Get(), 10000);
  }
}

void ChildProcess::Suspend() {
  if (!IsRunning()) return;
  if (SuspendThread(FImpl->thread.Get()) == static_cast<DWORD>(-1)) return;
  // SuspendThread only asks; reading the thread's context waits until it
  // has stopped.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(FImpl->thread.Get(), &context);
}

void ChildProcess::Resume() {
  if (IsRunning()) ResumeThread(FImpl->thread.Get());
}

int64_t ChildProcess::Pid() const { return FImpl->pid; }

std::string SelfExecutablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) throw std::runtime_error("cannot find the test program");
  buffer.resize(n);
  return Narrow(buffer);
}

} // namespace testsupport
