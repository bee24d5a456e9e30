#include "platform/CommandLine.h"

#include "base/CommandLineSplit.h"
#include "platform/win32/win32.h"

namespace platform {

void SetProgramArguments(int, char **) {}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args = SplitCommandLine(win32::Narrow(GetCommandLineW()));
  std::wstring module(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (n == 0) break;
    if (n < module.size()) {
      module.resize(n);
      break;
    }
    module.resize(module.size() * 2);
  }
  const std::string self = win32::Narrow(module.c_str());
  if (args.empty())
    args.push_back(self);
  else
    args[0] = self;
  return args;
}

} // namespace platform
