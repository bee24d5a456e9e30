// Haulgate: the starter, what a user's shortcut or a web link runs. Brings
// the application up to date through the downloader, then starts it.
#include "platform/CommandLine.h"
#include "starter/StartMainU.h"
#include "starter/StarterOptions.h"
#include "Utils/Util.SingleAppU.h"

namespace {

int Run() {
  {
    TSingleApp guard;
    if (!guard.isFirstRun()) return 0;
  } // the guard's name stays taken until the process ends

  TStartMain starter;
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
  // --help, --version and the link registration; a link is never an option.
  if (const auto code = RunStarterOption(platform::CommandLineArguments(), HAULO_VERSION)) return *code;
  return Run();
}
