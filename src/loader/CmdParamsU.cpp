/*
 * Reads the arguments by position; a missing one becomes an empty string.
 */
#include "loader/CmdParamsU.h"

#include "base/Path.h"

TCmdParams::TCmdParams(const std::vector<std::string> &args) {
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
  const int count = args.empty() ? 0 : static_cast<int>(args.size()) - 1;
  SetParams(arg(0), arg(1), arg(2), arg(3), count);
}

void TCmdParams::SetParams(const std::string &param0, const std::string &param1,
                           const std::string &param2, const std::string &param3, int paramCount) {
  FMyFolder = path::DirectoryOf(param0);
  FUrl = param1;
  FConfigFile = param2;
  // The count leaves out args[0], so four elements give 3. With one more argument the substitution
  // list stays empty.
  FReplace = paramCount == 3 ? param3 : std::string();
}
