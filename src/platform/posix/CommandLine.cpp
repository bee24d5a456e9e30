#include "platform/CommandLine.h"

#include <unistd.h>

#include <climits>

namespace platform {

namespace {
std::vector<std::string> &SavedArguments() {
  static std::vector<std::string> args;
  return args;
}

std::string SelfPath() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}
} // namespace

void SetProgramArguments(int argc, char **argv) {
  auto &args = SavedArguments();
  args.clear();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args = SavedArguments();
  const std::string self = SelfPath();
  if (args.empty())
    args.push_back(self);
  else if (!self.empty())
    args[0] = self;
  return args;
}

} // namespace platform
