/*
 * Finds each shell folder by asking the current folder layer and, when the answer is empty, taking
 * the platform's fallback for the same identifier; the shared roots are joined onto that result.
 */
#include "config/FolderU.h"

#include "platform/Folders.h"
#include "base/Path.h"

namespace {

std::string FolderOrFallback(int32_t id) {
  std::string folder = GetSpecialFolder(id);
  return folder.empty() ? platform::ShellFolderFallback(id) : folder;
}

} // namespace

std::string ExpandEnvironmentText(std::string_view text) {
  if (text.empty()) return {};
  return platform::ExpandEnvironment(text);
}

std::string GetSpecialFolder(int32_t id) { return TLayer<platform::TFolderLayer>::Current().ShellFolderPath(id); }

std::string GetProgramFilesFolder() { return FolderOrFallback(csidl::ProgramFiles); }

std::string GetCommonAppDataFolder() { return FolderOrFallback(csidl::CommonAppData); }

// Only the literal passes through FromDocument. The folder the system reports is joined untouched,
// because on Linux a "\" can be part of its name.
std::string GetSharedFilesRoot() { return path::Join(GetProgramFilesFolder(), path::FromDocument("ZOV\\Shared Files")); }

std::string GetCommonDataRoot() { return path::Join(GetCommonAppDataFolder(), path::FromDocument("ZOV\\Common")); }

std::string ProgramFolderOf(std::string_view moduleFileName) { return path::ProgramFolderOf(moduleFileName); }

std::string GetProgramFolder() { return ProgramFolderOf(TLayer<platform::TFolderLayer>::Current().ModuleFileName()); }

std::string GetUserTempFolder() { return platform::UserTempFolder(); }
