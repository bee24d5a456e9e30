#include "support/ChildProcess.h"
#include "support/ChildOutput.h"
#include "support/HostPaths.h"
#include "support/TestEnv.h"

#include "platform/win32/win32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

// Under Wine a Linux program starts like a Windows one, but CreateProcessW
// hands back no process handle for it (and leaves the thread handle and the
// ids as whatever an earlier call left on the stack), and the program cannot
// have Wine's pipes as its standard handles. Such a program is run by a shell
// instead, with its output, process id and exit code in files.
bool IsLinuxProgram(const std::string &program) {
  if (!RunningUnderWine()) return false;
  std::ifstream in(std::filesystem::path(Widen(program)), std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && !(magic[0] == 'M' && magic[1] == 'Z');
}

// $1 is the folder, the rest the command. "pid" and "code" appear whole.
constexpr const char *kLinuxRunner =
    "d=$1; shift; exec 2>>\"$d/err\"; "
    "\"$@\" </dev/null >>\"$d/out\" & "
    "echo $! >\"$d/pid.part\" && mv \"$d/pid.part\" \"$d/pid\"; "
    "wait $!; "
    "echo $? >\"$d/code.part\" && mv \"$d/code.part\" \"$d/code\"";

// Starts a Linux program (argv[0] its Linux path) and lets it go: there is
// nothing to follow it by.
void SpawnLinux(const std::vector<std::string> &argv) {
  std::string commandLine;
  for (const auto &a : argv) commandLine += (commandLine.empty() ? "" : " ") + QuoteWindowsArgument(a);
  std::wstring wideCommand = Widen(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(NativePathOf(argv[0]).wstring().c_str(), wideCommand.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(GetLastError()));
  // Only with a process handle is the thread handle one of ours.
  if (pi.hProcess != nullptr) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

std::string ReadSmallFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

  // A Linux program under Wine: the folder of its files.
  std::optional<testenv::TempDir> linuxFiles;

  bool LinuxProgramEnded() const { return std::filesystem::exists(linuxFiles->Path() / "code"); }

  // Follows the output files until the program has ended.
  void FollowLinuxProgram() {
    const std::filesystem::path names[2] = {linuxFiles->Path() / "out", linuxFiles->Path() / "err"};
    ScopedHandle files[2];
    for (int i = 0; i < 2; ++i)
      files[i].Reset(CreateFileW(names[i].wstring().c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    char buffer[65536];
    while (!stop) {
      // Seen before the last reads: all the output is in the files by then.
      const bool ended = LinuxProgramEnded();
      for (int i = 0; i < 2; ++i) {
        DWORD got = 0;
        while (files[i].Valid() && ReadFile(files[i].Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
          Append(i, buffer, got);
      }
      if (ended) break;
      Sleep(5);
    }
    MarkDone();
  }

  int64_t LinuxPid() const {
    const std::string text = ReadSmallFile(linuxFiles->Path() / "pid");
    return text.empty() ? 0 : std::stoll(text);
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
  if (FImpl->process.Valid() || FImpl->linuxFiles) throw std::runtime_error("process already started");
  if (IsLinuxProgram(program)) {
    // Wine starts it with the environment Wine itself was started with; env(1)
    // makes the changes.
    auto &files = FImpl->linuxFiles.emplace();
    testenv::WriteFile(files / "out", "");
    testenv::WriteFile(files / "err", "");
    std::vector<std::string> argv = {"/bin/sh", "-c", kLinuxRunner, "sh", UnixPathOf(files.Path())};
    if (!env.set.empty() || !env.unset.empty()) {
      argv.push_back("/usr/bin/env");
      for (const auto &name : env.unset) argv.insert(argv.end(), {"-u", name});
      for (const auto &kv : env.set) argv.push_back(kv.first + "=" + kv.second);
    }
    argv.push_back(UnixPathOf(std::filesystem::path(Widen(program))));
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnLinux(argv);
    FImpl->reader = std::thread([impl = FImpl.get()] { impl->FollowLinuxProgram(); });
    return;
  }
  std::string commandLine = QuoteWindowsArgument(program);
  for (const auto &a : args) commandLine += " " + QuoteWindowsArgument(a);
  StartWindowsProgram(program, commandLine, env);
}

void ChildProcess::StartCommandLine(const std::string &program, const std::string &arguments, const Environment &env) {
  if (FImpl->process.Valid() || FImpl->linuxFiles) throw std::runtime_error("process already started");
  if (IsLinuxProgram(program)) throw std::runtime_error("a command line of its own is for Windows programs");
  StartWindowsProgram(program, QuoteWindowsArgument(program) + " " + arguments, env);
}

void ChildProcess::StartWindowsProgram(const std::string &program, const std::string &commandLine,
                                       const Environment &env) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
         errWrite = nullptr;
  if (!CreatePipe(&inRead, &inWrite, &inherit, 0) || !CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0))
    throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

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
  // Without a process handle (a program Wine does not run itself) the thread
  // handle is no handle of ours either.
  if (pi.hProcess == nullptr) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    throw std::runtime_error("no process handle for " + program);
  }
  FImpl->thread.Reset(pi.hThread);
  FImpl->process.Reset(pi.hProcess);
  FImpl->pid = pi.dwProcessId;
  FImpl->stdinWrite.Reset(inWrite);
  FImpl->reader = std::thread([impl = FImpl.get(), outRead, errRead] { impl->ReadLoop(outRead, errRead); });
}

void ChildProcess::WriteStdin(const std::string &text) {
  if (FImpl->linuxFiles) throw std::runtime_error("a Linux program gets no standard input under Wine");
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
  if (FImpl->linuxFiles) return !FImpl->LinuxProgramEnded();
  return FImpl->process.Valid() && WaitForSingleObject(FImpl->process.Get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForOutput(const std::string &text, int timeoutMs) {
  return FImpl->WaitFor(text, timeoutMs);
}

ProcessResult ChildProcess::Wait(int timeoutMs) {
  ProcessResult result;
  CloseStdin();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  if (FImpl->linuxFiles) {
    if (!FImpl->WaitDone(deadline)) {
      result.timedOut = true;
      Kill();
    }
    // Ended (or past saving): the follower has its last output within moments.
    FImpl->FinishOutput(std::chrono::steady_clock::time_point::max());
    const std::string code = ReadSmallFile(FImpl->linuxFiles->Path() / "code");
    result.exitCode = code.empty() ? -1 : std::stoi(code);
    FImpl->CopyTo(result.out, result.err);
    return result;
  }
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
  if (FImpl->linuxFiles) {
    // The runner writes the process id first thing; then waits as for a Windows program.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsRunning() && FImpl->LinuxPid() == 0 && std::chrono::steady_clock::now() < limit) Sleep(5);
    if (IsRunning() && FImpl->LinuxPid() > 0) {
      SpawnLinux({"/bin/sh", "-c", "kill -KILL \"$1\"", "sh", std::to_string(FImpl->LinuxPid())});
      while (IsRunning() && std::chrono::steady_clock::now() < limit) Sleep(5);
    }
    return;
  }
  if (IsRunning()) {
    TerminateProcess(FImpl->process.Get(), 137);
    WaitForSingleObject(FImpl->process.Get(), 10000);
  }
}

void ChildProcess::Suspend() {
  // A Linux program that Wine starts has no thread of ours to stop.
  if (!FImpl->thread.Valid() || !IsRunning()) return;
  if (SuspendThread(FImpl->thread.Get()) == static_cast<DWORD>(-1)) return;
  // SuspendThread only asks; reading the thread's context waits until it
  // has stopped.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(FImpl->thread.Get(), &context);
}

void ChildProcess::Resume() {
  if (FImpl->thread.Valid() && IsRunning()) ResumeThread(FImpl->thread.Get());
}

int64_t ChildProcess::Pid() const { return FImpl->linuxFiles ? FImpl->LinuxPid() : FImpl->pid; }

std::string SelfExecutablePath() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0) throw std::runtime_error("cannot find the test program");
  buffer.resize(n);
  return Narrow(buffer);
}

} // namespace testsupport
