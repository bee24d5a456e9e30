#include "config/FolderU.h"

#include "config/PathU.h"
#include "platform/Folders.h"
#include "platform/PathRules.h"

namespace {

std::function<std::string(int32_t)> &SpecialFolderLookup() {
  static std::function<std::string(int32_t)> lookup;
  return lookup;
}

std::string FolderOrFallback(int32_t id) {
  std::string folder = GetSpecialFolder(id);
  return folder.empty() ? platform::ShellFolderFallback(id) : folder;
}

} // namespace

std::string ExpandEnvironmentText(std::string_view text) {
  if (text.empty()) return {};
  return platform::ExpandEnvironment(text);
}

std::string GetSpecialFolder(int32_t id) {
  const auto &lookup = SpecialFolderLookup();
  return lookup ? lookup(id) : platform::ShellFolderPath(id);
}

void SetSpecialFolderLookup(std::function<std::string(int32_t)> lookup) {
  SpecialFolderLookup() = std::move(lookup);
}

std::string GetProgramFilesFolder() { return FolderOrFallback(csidl::ProgramFiles); }

std::string GetCommonAppDataFolder() { return FolderOrFallback(csidl::CommonAppData); }

std::string GetSharedFilesRoot() { return PathJoin(GetProgramFilesFolder(), "ZOV\\Shared Files"); }

std::string GetCommonDataRoot() { return PathJoin(GetCommonAppDataFolder(), "ZOV\\Common"); }

std::string ProgramFolderOf(std::string_view moduleFileName) {
  size_t end = moduleFileName.size();
  while (end > 0 && !platform::EndsWithPathDelimiter(moduleFileName.substr(0, end))) --end;
  std::string folder(moduleFileName.substr(0, end));
  // "\\?\UNC\srv\share" is the long form of "\\srv\share": keep its two
  // leading backslashes so that the result still names the share.
  if (folder.rfind("\\\\?\\UNC\\", 0) == 0)
    folder.erase(2, 6);
  else if (folder.rfind("\\\\?\\", 0) == 0)
    folder.erase(0, 4);
  return folder;
}

std::string GetProgramFolder() { return ProgramFolderOf(platform::ModuleFileName()); }

std::string GetUserTempFolder() { return platform::UserTempFolder(); }
