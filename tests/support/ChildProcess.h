#pragma once
// Running programs from tests: arguments passed as a vector (quoted by the
// Windows command-line rules on Windows), environment variables added or
// removed, standard output and error captured, a timeout that kills.
//
// Re-running the test program itself (the LLVM ProgramTest pattern):
//   if (testsupport::IsChildRun()) { ...child side...; return; }
//   auto r = testsupport::RunSelf("Suite.Test", {{"ROLE", "holder"}});
// RunSelf sets HAULO_TEST_CHILD=1, which IsChildRun reads.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/EnvVar.h"

namespace testsupport {

struct Environment {
  std::map<std::string, std::string> set; // added or replaced
  std::vector<std::string> unset;         // removed
  Environment() = default;
  Environment(std::initializer_list<std::pair<const std::string, std::string>> values) : set(values) {}
};

struct ProcessResult {
  int exitCode = -1;
  std::string out, err;
  bool timedOut = false;
};

// How often `part` stands in `text`: a message in what a run wrote, say.
inline size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A started process. Its output is collected in the background, so a child
// that writes a lot never blocks. The destructor kills a process still running.
class ChildProcess {
public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Throws std::runtime_error when the program cannot be started. Standard
  // input stays open for WriteStdin until CloseStdin (or Wait).
  void Start(const std::string &program, const std::vector<std::string> &args, const Environment &env = {});
  // With a command line of the caller's: on Windows the quoted program and
  // `arguments` exactly as given, as the shell makes a registered command of
  // a link; on Linux `arguments` split by the Windows rules.
  void StartCommandLine(const std::string &program, const std::string &arguments, const Environment &env = {});
  void WriteStdin(const std::string &text);
  void CloseStdin();
  bool IsRunning();
  // Waits until the text appears in the standard output; false on timeout or
  // when the process ended without it.
  bool WaitForOutput(const std::string &text, int timeoutMs);
  // Closes standard input, waits; kills the process when the time runs out.
  ProcessResult Wait(int timeoutMs);
  void Kill();
  // Stops the process and returns once it no longer runs (SIGSTOP; on
  // Windows its first thread suspended); Resume lets it go on. Tests look at
  // the files of a running program at a moment of their choosing this way.
  void Suspend();
  void Resume();
  int64_t Pid() const;

private:
  // Windows: a program of its own with that whole command line.
  void StartWindowsProgram(const std::string &program, const std::string &commandLine, const Environment &env);

  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

ProcessResult RunProcess(const std::string &program, const std::vector<std::string> &args,
                         const Environment &env = {}, int timeoutMs = 60000, const std::string &stdinText = "");

// The same with a command line of the caller's (ChildProcess::StartCommandLine).
ProcessResult RunProcessCommandLine(const std::string &program, const std::string &arguments,
                                    const Environment &env = {}, int timeoutMs = 60000);

// The running test program's own path.
std::string SelfExecutablePath();
// True in a process started by RunSelf / StartSelf.
bool IsChildRun();
// Runs this test program with --gtest_filter=<filter> and HAULO_TEST_CHILD=1.
ProcessResult RunSelf(const std::string &gtestFilter, Environment env = {}, int timeoutMs = 60000,
                      const std::string &stdinText = "");
void StartSelf(ChildProcess &child, const std::string &gtestFilter, Environment env = {});

// Runs a copy of this test program, placed in `folder` (created) under the
// file name `name`, with `args` as its whole command line: the gtest filter
// and HAULO_TEST_CHILD=1 travel in the environment. For the tests of what a
// program reads of its own command line and file.
ProcessResult RunSelfCopy(const std::string &folder, const std::string &name, const std::string &gtestFilter,
                          const std::vector<std::string> &args, int timeoutMs = 60000);

// The value a child printed as a line "key[value]"; "(none)" when absent.
std::string ChildValue(const std::string &out, const std::string &key);

// The Windows rules for one argument on a command line (CommandLineToArgvW).
std::string QuoteWindowsArgument(const std::string &arg);

} // namespace testsupport
