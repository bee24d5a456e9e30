// Haulkit: the downloader. Brings the application's files up to date and
// tells the starter through its exit code: 0 start, 1 stop, 9 programs staged.
#include <exception>

#include "loader/AppControllerU.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "Utils/Util.SingleAppU.h"

namespace {

int Run() {
  {
    TSingleApp guard;
    if (!guard.isFirstRun()) return 0;
  } // the guard's name stays taken until the process ends

  int exitCode = 0;
  try {
    platform::InitApplication();
    TAppController controller;
    exitCode = controller.Main() ? (controller.SelfUpdate() ? 9 : 0) : 1;
  } catch (...) {
    // Failures outside the run end it silently.
    exitCode = 1;
  }
  return exitCode;
}

} // namespace

int main(int argc, char **argv) {
  platform::SetProgramArguments(argc, argv);
  return Run();
}
