// Haulgate: the starter, what a user's shortcut or a web link runs. Brings
// the application up to date through the downloader, then starts it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/CommandLine.h"
#include "starter/LinkPolicy.h"
#include "starter/StartMainU.h"
#include "starter/StarterOptions.h"
#include "Utils/Util.SingleAppU.h"

namespace {

// The command line of the running program, read for a link start: on
// Windows the whole command line as it stands, elsewhere the arguments.
TStartArguments StartArguments(const std::vector<std::string> &args, const std::optional<std::string> &raw) {
  if (raw) return ReadStartCommandLine(args.empty() ? std::string() : args[0], *raw);
  return ReadStartArguments(args);
}

int Run(TStartArguments start) {
  {
    TSingleApp guard;
    if (!guard.isFirstRun()) return 0;
  } // the guard's name stays taken until the process ends

  TStartMain starter(std::move(start));
  try {
    starter.Start();
  } catch (...) {
    // Start shows every failure of its own; anything else ends the run with
    // the code it has reached.
  }
  return static_cast<int>(starter.ExitCode());
}

} // namespace

int main(int argc, char **argv) {
  platform::SetProgramArguments(argc, argv);
  const std::vector<std::string> args = platform::CommandLineArguments();
  // --help, --version and the link registration; a link is never an option.
  if (const auto code = RunStarterOption(args, HAULO_VERSION)) return *code;
  return Run(StartArguments(args, platform::RawCommandLine()));
}
