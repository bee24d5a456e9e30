// The sample application that tools/demo.sh publishes and the starter
// starts: it says that it started, with its arguments and its folder, on
// standard output and in "sample.log" beside itself, and shows it in a box
// when a desktop is there (HAULO_UNATTENDED=1 shows none).
#include <string>
#include <vector>

#include "base/Path.h"
#include "platform/Application.h"
#include "platform/CommandLine.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/MessageBox.h"

namespace {

// Appends a line to the log beside the program; a log that cannot be
// written does not stop the sample.
void AppendToLog(const std::string &log, const std::string &line) {
  platform::File file;
  if (file.Open(log, platform::File::Mode::ReadWrite) != 0 && file.Open(log, platform::File::Mode::Replace) != 0)
    return;
  int64_t size = 0;
  if (file.Size(size) != 0 || file.Seek(size) != 0) return;
  file.Write(line.data(), line.size());
  file.Close();
}

} // namespace

int main(int argc, char **argv) {
  platform::SetProgramArguments(argc, argv);
  const std::vector<std::string> args = platform::CommandLineArguments();
  const std::string program = args.empty() ? std::string("sample") : args[0];
  std::string arguments;
  for (size_t i = 1; i < args.size(); ++i) arguments += (i > 1 ? " [" : "[") + args[i] + "]";
  const std::string line = "Haulo sample " HAULO_VERSION " started: " + program +
                           (arguments.empty() ? std::string(" (no arguments)") : " " + arguments) + "\n";
  platform::WriteConsoleText(platform::ConsoleStream::Out, line);
  AppendToLog(path::Join(path::DirectoryOf(program), "sample.log"), line);
  if (!platform::IsUnattended()) {
    platform::InitApplication();
    platform::ShowMessageBox("Haulo sample " HAULO_VERSION " is up to date and running.\n\n" + program +
                                 (arguments.empty() ? std::string() : "\n" + arguments),
                             "Haulo sample", platform::kMbOk | platform::kMbIconInformation | platform::kMbSetForeground);
  }
  return 0;
}
