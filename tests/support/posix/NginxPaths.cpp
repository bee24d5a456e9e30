/*
 * Answers for a host whose own paths are Unix paths, so converting one does no more than make a
 * relative path absolute.
 */
#include "support/HostPaths.h"

#include <unistd.h>

namespace testsupport {

std::string UnixPathOf(const std::filesystem::path &path) { return std::filesystem::absolute(path).string(); }

std::filesystem::path NativePathOf(const std::string &unixPath) { return std::filesystem::path(unixPath); }

std::string ShellProgram() { return "/bin/sh"; }

bool RunningUnderWine() { return false; }

int64_t UnixProcessId() { return static_cast<int64_t>(getpid()); }

} // namespace testsupport
