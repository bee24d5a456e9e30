#pragma once
// Info-ZIP's unzip (a Linux program, also from the Windows build under Wine)
// run on an archive the tests wrote: the proof that archives of ours read in
// the tool everybody has.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"

namespace testsupport {

inline std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// A shell command line run by the Linux shell: its output and exit code.
// Under Wine the shell is no child whose handle and pipes could be followed,
// so it leaves both in files, the exit code last.
inline ProcessResult RunLinuxShell(const std::string &command, int timeoutMs = 60000) {
  if (!RunningUnderWine()) return RunProcess(ShellProgram(), {"-c", command}, {}, timeoutMs);
  testenv::TempDir dir;
  const std::string d = UnixPathOf(dir.Path());
  ChildProcess shell;
  shell.Start(ShellProgram(), {"-c", "(" + command + ") </dev/null >" + ShellQuote(d + "/out") + " 2>" +
                                         ShellQuote(d + "/err") + "; echo $? >" + ShellQuote(d + "/rc.part") +
                                         " && mv " + ShellQuote(d + "/rc.part") + " " + ShellQuote(d + "/rc")});
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!std::filesystem::exists(dir.Path() / "rc")) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  shell.Wait(1000);
  result.exitCode = std::stoi(testenv::ReadFile(dir.Path() / "rc"));
  result.out = testenv::ReadFile(dir.Path() / "out");
  result.err = testenv::ReadFile(dir.Path() / "err");
  return result;
}

// unzip with the options, then the archive, then the rest; its output and exit code.
inline ProcessResult RunUnzip(const std::vector<std::string> &options, const std::filesystem::path &archive,
                              const std::vector<std::string> &rest = {}) {
  std::string command = "LC_ALL=C.UTF-8 unzip";
  for (const std::string &o : options) command += " " + ShellQuote(o);
  command += " " + ShellQuote(UnixPathOf(archive));
  for (const std::string &r : rest) command += " " + ShellQuote(r);
  return RunLinuxShell(command);
}

// unzip -d: expands the archive into the folder (a path as this program sees it).
inline ProcessResult UnzipInto(const std::filesystem::path &archive, const std::filesystem::path &folder) {
  return RunUnzip({"-q", "-o"}, archive, {"-d", UnixPathOf(folder)});
}

} // namespace testsupport
