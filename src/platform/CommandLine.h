#pragma once
// The running program's command line as a list of arguments.
#include <string>
#include <vector>

namespace platform {

// Linux: main hands its argv over once, before anything reads the command
// line; without it the kernel's copy of the arguments serves.
void SetProgramArguments(int argc, char **argv);

// Argument 0 is the full path of the running program file; the others follow
// as the platform split them (Windows: the program's command line read by the
// usual rules, see SplitCommandLine).
std::vector<std::string> CommandLineArguments();

} // namespace platform
