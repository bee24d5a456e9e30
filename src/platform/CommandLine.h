#pragma once
// The running program's command line as a list of arguments.
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Linux: main hands its argv over once, before anything reads the command
// line; without it the kernel's copy of the arguments serves.
void SetProgramArguments(int argc, char **argv);

// Argument 0 is the full path of the running program file; the others follow
// as the platform split them (Windows: the program's command line read by the
// C runtime's rules, see base/CommandLineSplit.h).
std::vector<std::string> CommandLineArguments();

// Windows: the command line as the program received it (GetCommandLineW),
// for text that is to be read as it stands rather than split. Linux: none;
// the arguments arrive split already.
std::optional<std::string> RawCommandLine();

} // namespace platform
