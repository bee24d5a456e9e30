#include "platform/PathRules.h"

namespace platform {

char PathDelimiter() { return '/'; }

std::string NativePathText(std::string_view path) {
  std::string out(path);
  for (auto &c : out)
    if (c == '\\') c = '/';
  return out;
}

bool IsRootedPath(std::string_view path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

bool EndsWithPathDelimiter(std::string_view path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string ProgramFileSuffix() { return ""; }

} // namespace platform
