/*
 * Control between the test program and its server passes through two files in the private folder:
 * "lease", which the test side removes to ask for the end, and "stopped", which the shell writes
 * after the server has exited. Launch resets both before it starts the shell. WaitUntil and Stop
 * then poll for "stopped".
 */
#include "support/LeasedServer.h"

#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/HostPaths.h"
#include "support/TestSocket.h"

namespace testsupport {

// Closes the quotes around an embedded quote and escapes it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string ReadWholeFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

LeasedServer::LeasedServer() : FUnixPrefix(UnixPathOf(FPrefix.Path())) {}

// Stop runs before the members go, so the folder still exists when the shell writes "stopped".
LeasedServer::~LeasedServer() { Stop(); }

void LeasedServer::StartOnFreePort(const std::string &name,
                                   const std::function<bool(uint16_t, std::string &)> &tryStart) {
  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt)
    if (tryStart(net::FreeLoopbackPort(), failure)) return;
  throw std::runtime_error(name + " did not start: " + failure);
}

void LeasedServer::Launch(const std::string &prelude, const std::string &command, const std::string &output) {
  const std::string p = FUnixPrefix;
  std::error_code ec;
  // A "stopped" left from an earlier launch would make WaitUntil give up on the new server.
  std::filesystem::remove(FPrefix.Path() / "stopped", ec);
  testenv::WriteFile(FPrefix.Path() / "lease", "");
  // The prelude is joined on directly, so it must bring its own separator, such as "; ". The lease
  // must already exist, or the loop ends at once and the server gets TERM.
  const std::string script = "exec </dev/null >>" + ShellQuoted(p + "/" + output) + " 2>&1; " + prelude + command +
                             " & n=$!; while [ -e " + ShellQuoted(p + "/lease") + " ] && kill -0 " +
                             std::to_string(UnixProcessId()) +
                             " 2>/dev/null && kill -0 $n 2>/dev/null; do sleep 0.1; done; kill -TERM $n 2>/dev/null; "
                             "wait $n; : >" + ShellQuoted(p + "/stopped");
  FShell = std::make_unique<ChildProcess>();
  FShell->Start(ShellProgram(), {"-c", script});
}

bool LeasedServer::WaitUntil(const std::function<bool()> &ready, std::chrono::seconds timeout) const {
  std::error_code ec;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Asked before "stopped" is looked at; a zero timeout returns false without asking.
    if (ready()) return true;
    if (std::filesystem::exists(FPrefix.Path() / "stopped", ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void LeasedServer::Stop() {
  if (!FShell) return;
  std::error_code ec;
  std::filesystem::remove(FPrefix.Path() / "lease", ec);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(FPrefix.Path() / "stopped", ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Under Wine the shell is no child that a process handle could follow.
  FShell->Wait(1000);
  // Makes a second Stop return at once.
  FShell.reset();
}

} // namespace testsupport
