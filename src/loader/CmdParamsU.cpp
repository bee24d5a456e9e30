#include "loader/CmdParamsU.h"

#include "platform/CommandLine.h"

namespace {
std::string DirectoryOf(const std::string &path) {
  const size_t pos = path.find_last_of("\\/");
  if (pos == std::string::npos) {
    // "C:prog.exe": the drive alone is the folder.
    const size_t colon = path.find(':');
    return colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
  }
  if (pos == 0) return path.substr(0, 1); // the root folder keeps its separator
  return path.substr(0, pos);
}
} // namespace

TCmdParams::TCmdParams() : TCmdParams(platform::CommandLineArguments()) {}

TCmdParams::TCmdParams(const std::vector<std::string> &args) {
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  const int count = args.empty() ? 0 : static_cast<int>(args.size()) - 1;
  SetParams(arg(0), arg(1), arg(2), arg(3), count);
}

void TCmdParams::SetParams(const std::string &param0, const std::string &param1,
                           const std::string &param2, const std::string &param3, int paramCount) {
  FMyFolder = DirectoryOf(param0);
  FUrl = param1;
  FConfigFile = param2;
  FReplace = paramCount == 3 ? param3 : std::string();
}
