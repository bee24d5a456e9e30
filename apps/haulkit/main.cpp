// Haulkit: the downloader. Brings the application's files up to date and
// tells the starter through its exit code: 0 start, 1 stop, 9 programs staged.
#include <exception>
#include <string>
#include <vector>

#include "loader/AppControllerU.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "platform/Console.h"
#include "Utils/Util.MessageDlgU.h"
#include "Utils/Util.SingleAppU.h"
#include "base/Path.h"

namespace {

std::string Usage(const std::string &p) {
  return "Usage: " + p + " BASE DOCUMENT [SUBSTITUTIONS]\n"
         "       " + p + " --help | --version\n"
         "\n"
         "Brings an application's files up to date from a web server, as the starter\n"
         "runs it: fetches the configuration document BASE + DOCUMENT, downloads every\n"
         "file that changed (conditional GET), checks its SHA-256, expands archives under\n"
         "their version rules and stages new copies of the two programs.\n"
         "  BASE           the application's base address, e.g. https://apps.example/sample/\n"
         "  DOCUMENT       the configuration document's file name, e.g. app.xml\n"
         "  SUBSTITUTIONS  placeholder substitutions FROM=TO;FROM=TO\n"
         "\n"
         "Exit codes: 0 up to date (start the application), 1 failed (the error was\n"
         "shown with its code), 9 new copies of the programs staged.\n"
         "HAULO_UNATTENDED=1 shows no window: message boxes go to standard error.\n";
}

// --help and --version, each alone: no base address begins with "--", and
// the starter always passes a base address and a document, so a link's
// "url=--help" is read as the (wrong) address it is, never as an option that
// would end the run with 0 and let the starter start the application.
bool RunOption(const std::vector<std::string> &args, int &exitCode) {
  if (args.size() != 2 || (args[1] != "--help" && args[1] != "--version")) return false;
  const std::string name = path::FileName(args[0]);
  const std::string text = args[1] == "--help" ? Usage(name) : name + " (Haulo) " + HAULO_VERSION + "\n";
  if (!platform::WriteConsoleText(platform::ConsoleStream::Out, text)) TMessageDlg::ShowInfo_Ok(text);
  exitCode = 0;
  return true;
}

int Run(const std::vector<std::string> &args) {
  {
    TSingleApp guard;
    if (!guard.isFirstRun()) return 0;
  } // the guard's name stays taken until the process ends

  int exitCode = 0;
  try {
    platform::InitApplication();
    TAppController controller(args);
    exitCode = controller.Main() ? (controller.SelfUpdate() ? 9 : 0) : 1;
  } catch (...) {
    // Failures outside the run end it silently.
    exitCode = 1;
  }
  return exitCode;
}

} // namespace

int main(int argc, char **argv) {
  // The command line as the platform reads it: on Windows the program's own
  // wide command line, split by its rules (argv holds it in the ANSI code
  // page); on Linux argv, argument 0 the program file's full path.
  platform::SetProgramArguments(argc, argv);
  const std::vector<std::string> args = platform::CommandLineArguments();
  int exitCode = 0;
  if (RunOption(args, exitCode)) return exitCode;
  return Run(args);
}
