#include "config/PathU.h"

#include "common/SysUtils.h"
#include "common/TextUtf.h"
#include "platform/PathRules.h"

namespace {
bool HasForbiddenPathCharacter(std::string_view part) {
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}
} // namespace

std::string PathJoin(std::string_view folder, std::string_view name) {
  if (folder.empty()) return platform::NativePathText(name);
  if (name.empty()) return platform::NativePathText(folder);
  if (HasForbiddenPathCharacter(folder) || HasForbiddenPathCharacter(name))
    throw EArgumentException("パスに無効な文字が含まれています");
  if (platform::IsRootedPath(name)) return platform::NativePathText(name);
  std::string result = platform::NativePathText(folder);
  if (!platform::EndsWithPathDelimiter(folder)) result += platform::PathDelimiter();
  result += platform::NativePathText(name);
  return result;
}

std::string DirectoryOfPath(std::string_view path) {
  const size_t pos = path.find_last_of("\\/");
  if (pos == std::string_view::npos) {
    // "C:prog.exe": the drive alone is the folder.
    const size_t colon = path.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(path.substr(0, colon + 1));
  }
  // A root folder keeps its separator ("C:\x.exe" gives "C:\"): "C:" alone
  // would name the drive's current folder.
  if (pos == 0 || path[pos - 1] == ':') return std::string(path.substr(0, pos + 1));
  return std::string(path.substr(0, pos));
}

std::string FileNameOf(std::string_view path) { return PathUtf8(Utf8Path(path).filename()); }

std::string StemOf(std::string_view path) { return PathUtf8(Utf8Path(path).stem()); }
