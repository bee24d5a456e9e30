/*
 * Builds the argument list from what SetProgramArguments stored, or from /proc/self/cmdline when
 * nothing is stored, then puts the executable's resolved path in the first place. A main that
 * hands its argv over has to do so before CommandLineArguments is called, because each call works
 * on a fresh copy of the list.
 */
#include "platform/CommandLine.h"

#include <unistd.h>

#include <climits>

#include "platform/WholeFile.h"

namespace platform {

namespace {
std::vector<std::string> &SavedArguments() {
  static std::vector<std::string> args;
  return args;
}

// The arguments as the kernel keeps them, for a program whose main did not
// hand its argv over.
std::vector<std::string> KernelArguments() {
  std::vector<std::string> args;
  std::string bytes;
  try {
    bytes = ReadWholeFile("/proc/self/cmdline");
  } catch (const EOSError &) {
    return args;
  }
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\0', start);
    // The bytes "a\0b\0" give "a" and "b"; an empty argument between two zero bytes is kept as an
    // empty string.
    args.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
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
  if (args.empty()) args = KernelArguments();
  const std::string self = SelfPath();
  // The result has at least one entry, if only an empty one; when the link cannot be read, the
  // given first argument stays.
  if (args.empty())
    args.push_back(self);
  else if (!self.empty())
    args[0] = self;
  return args;
}

std::optional<std::string> RawCommandLine() { return std::nullopt; }

} // namespace platform
