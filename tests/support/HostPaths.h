#pragma once
// The Linux side of the machine as the test program sees it: identical on
// Linux; under Wine through the Wine file name mapping.
#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// Paths between the test program's view and Linux's.
std::string UnixPathOf(const std::filesystem::path &path);
std::filesystem::path NativePathOf(const std::string &unixPath);
// The program that runs a shell command line: "/bin/sh" as this program names it.
std::string ShellProgram();
// True for the Windows build running under Wine.
bool RunningUnderWine();
// This program's process id as Linux knows it (under Wine, not the Windows id).
int64_t UnixProcessId();

} // namespace testsupport
