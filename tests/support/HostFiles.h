#pragma once
// Things a test makes on the Linux side of the machine, in one way for both
// builds (through the Linux shell, which the Windows build reaches under
// Wine): a named pipe where a file is expected, and a folder that refuses new
// files even to root, who passes every permission check (the suites run as
// root): the immutable flag there (chattr +i), the write permission for other
// users.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostPaths.h"

namespace testsupport {

// Runs a script of the Linux shell with the arguments as $1, $2, ...
inline ProcessResult RunShellScript(const std::string &script, const std::vector<std::string> &args = {}) {
  std::vector<std::string> argv = {"-c", script, "sh"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(ShellProgram(), argv);
}

// A named pipe (FIFO) at the path: a read of it waits until someone writes.
inline bool MakeFifo(const std::filesystem::path &path) {
  return RunShellScript("mkfifo \"$1\"", {UnixPathOf(path)}).exitCode == 0;
}

// Removes a named pipe through the Linux side: under Wine the Windows calls
// of a test's clean-up would wait on it.
inline void RemoveFifo(const std::filesystem::path &path) { RunShellScript("rm -f \"$1\"", {UnixPathOf(path)}); }

// Opens the named pipe for writing and closes it again, which lets a reader
// that waits in its open go on (to the end of the pipe's data).
inline void ReleaseFifo(const std::filesystem::path &path) { RunShellScript(": <>\"$1\"", {UnixPathOf(path)}); }

// For its lifetime the folder takes no new files and no renames into it; the
// files in it can still be written. Works() is false where the file system
// has no immutable flag (the test then has nothing to show).
class ScopedReadOnlyFolder {
public:
  explicit ScopedReadOnlyFolder(std::filesystem::path folder) : FFolder(std::move(folder)) {
    const auto r = RunShellScript("if [ \"$(id -u)\" = 0 ]; then chattr +i \"$1\"; else chmod a-w \"$1\"; fi",
                                  {UnixPathOf(FFolder)});
    FWorks = r.exitCode == 0 && !TakesAFile();
  }
  ~ScopedReadOnlyFolder() { RunShellScript("chattr -i \"$1\" 2>/dev/null; chmod u+w \"$1\"", {UnixPathOf(FFolder)}); }
  ScopedReadOnlyFolder(const ScopedReadOnlyFolder &) = delete;
  ScopedReadOnlyFolder &operator=(const ScopedReadOnlyFolder &) = delete;

  bool Works() const { return FWorks; }

private:
  bool TakesAFile() const {
    const auto probe = FFolder / "probe-of-the-test";
    {
      std::ofstream out(probe);
      if (!out) return false;
    }
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return true;
  }

  std::filesystem::path FFolder;
  bool FWorks = false;
};

} // namespace testsupport
