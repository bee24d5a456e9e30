#pragma once
// The command line of haulpub: publish, check, verify and dry-run, with --help and
// --version. The program's entry hands the arguments over and writes what
// this gives back; the work itself is in the units beside it.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace publish {

struct CommandOutput {
  std::function<void(std::string_view)> Out; // standard output
  std::function<void(std::string_view)> Err; // standard error
};

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1; // problems found, or the work failed
constexpr int kExitUsage = 2;  // a wrong command line

// `args` without the program's own name.
int RunCommand(const std::vector<std::string> &args, const std::string &version, const CommandOutput &output);

// The text of --help.
std::string HelpText(const std::string &version);

} // namespace publish
