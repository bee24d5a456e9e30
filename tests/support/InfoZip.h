#pragma once
// Info-ZIP's unzip (a Linux program, also from the Windows build under Wine)
// run on an archive the tests wrote: the proof that archives of ours read in
// the tool everybody has.
#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HostPaths.h"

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

// unzip with the options, then the archive, then the rest; its output and exit code.
inline ProcessResult RunUnzip(const std::vector<std::string> &options, const std::filesystem::path &archive,
                              const std::vector<std::string> &rest = {}) {
  std::string command = "LC_ALL=C.UTF-8 unzip";
  for (const std::string &o : options) command += " " + ShellQuote(o);
  command += " " + ShellQuote(UnixPathOf(archive));
  for (const std::string &r : rest) command += " " + ShellQuote(r);
  return RunProcess(ShellProgram(), {"-c", command});
}

// unzip -d: expands the archive into the folder (a path as this program sees it).
inline ProcessResult UnzipInto(const std::filesystem::path &archive, const std::filesystem::path &folder) {
  return RunUnzip({"-q", "-o"}, archive, {"-d", UnixPathOf(folder)});
}

} // namespace testsupport
