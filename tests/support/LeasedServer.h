#pragma once
// A Linux server program run for tests under a small shell, in a temporary
// folder of its own: the shell ends the server when the folder's lease file
// goes (Stop), when the test program is gone or when the server itself ends,
// and then leaves a "stopped" file. It works from the Windows build under Wine
// too (the shell and the server are Linux programs there, detached from
// Wine's process handles and pipes). NginxServer and SquidServer run on it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace testsupport {

// Text inside single quotes for the shell.
std::string ShellQuoted(const std::string &text);
// The whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path &path);

class LeasedServer {
public:
  LeasedServer();
  ~LeasedServer();
  LeasedServer(const LeasedServer &) = delete;
  LeasedServer &operator=(const LeasedServer &) = delete;

  // The private folder, as this program and as Linux see it.
  const std::filesystem::path &Prefix() const { return FPrefix.Path(); }
  const std::string &UnixPrefix() const { return FUnixPrefix; }

  // Calls tryStart with a fresh free port of 127.0.0.1 until it starts the
  // server, five times at the most; then throws std::runtime_error
  // "<name> did not start: <the last failure>".
  static void StartOnFreePort(const std::string &name, const std::function<bool(uint16_t, std::string &)> &tryStart);

  // Runs the shell command line `prelude` and then `command` in the
  // background under the shell, their output appended to the file `output`
  // of the folder.
  void Launch(const std::string &prelude, const std::string &command, const std::string &output);
  // True once ready() holds; false when the server ended first or the time ran out.
  bool WaitUntil(const std::function<bool()> &ready, std::chrono::seconds timeout) const;
  // Takes the lease away and waits until the server is gone. Idempotent.
  void Stop();

private:
  testenv::TempDir FPrefix;
  std::string FUnixPrefix;
  std::unique_ptr<ChildProcess> FShell;
};

} // namespace testsupport
