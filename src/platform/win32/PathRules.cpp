#include "platform/PathRules.h"

namespace platform {

char PathDelimiter() { return '\\'; }

std::string NativePathText(std::string_view path) { return std::string(path); }

bool IsRootedPath(std::string_view path) {
  if (path.empty()) return false;
  if (path[0] == '\\' || path[0] == '/') return true; // also covers "\\?\"
  return path.size() >= 2 && path[1] == ':';
}

bool EndsWithPathDelimiter(std::string_view path) {
  if (path.empty()) return false;
  const char c = path.back();
  return c == '\\' || c == '/' || c == ':';
}

std::string ProgramFileSuffix() { return ".exe"; }

} // namespace platform
