/*
 * Builds the argument list from the command line Windows keeps for the process, so what
 * SetProgramArguments receives is ignored. The first entry is the path of the running module, not
 * the name as typed.
 */
#include "platform/CommandLine.h"

#include "base/CommandLineSplit.h"
#include "platform/win32/win32.h"

namespace platform {

void SetProgramArguments(int, char **) {}

std::vector<std::string> CommandLineArguments() {
  // The program's name by its own rule (no escapes), the arguments by the
  // C runtime's.
  const std::string line = win32::Narrow(GetCommandLineW());
  const size_t nameEnd = ProgramNameEnd(line);
  std::vector<std::string> args = SplitCommandLine(std::string_view(line).substr(nameEnd));
  // Only fills slot 0, which the module's path replaces below.
  args.insert(args.begin(), line.substr(0, nameEnd));
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (n == 0) break;
    // A result as large as the buffer means the path was cut, so the buffer doubles: 260, 520,
    // 1040 and so on.
    if (n < module.size()) {
      module.resize(n);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::string self = win32::Narrow(module.c_str());
  args[0] = self;
  return args;
}

std::optional<std::string> RawCommandLine() { return win32::Narrow(GetCommandLineW()); }

} // namespace platform
