// Haulpub: writes, checks and tries out the release folder a web server
// serves to the downloader.
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Console.h"
#include "publish/Command.h"

int main(int argc, char **argv) {
  platform::SetProgramArguments(argc, argv);
  std::vector<std::string> args = platform::CommandLineArguments();
  if (!args.empty()) args.erase(args.begin());
  const publish::CommandOutput output{
      [](std::string_view text) { platform::WriteConsoleText(platform::ConsoleStream::Out, text); },
      [](std::string_view text) { platform::WriteConsoleText(platform::ConsoleStream::Err, text); },
  };
  return publish::RunCommand(args, HAULO_VERSION, output);
}
