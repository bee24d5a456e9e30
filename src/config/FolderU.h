#pragma once
// The folder roots both programs share: shell folders with their fallbacks,
// the maker's two shared folders, the program's own folder, the user's
// temporary folder and the expansion of environment references.
// Nothing is cached; every call asks the system again (through the
// platform::TFolderLayer, which tests replace).
#include <cstdint>
#include <string>
#include <string_view>

// Shell folder identifiers (CSIDL values).
namespace csidl {
constexpr int32_t LocalAppData = 0x1C;  // the user's local application data
constexpr int32_t CommonAppData = 0x23; // all users' application data
constexpr int32_t ProgramFiles = 0x26;  // the (32-bit) program-files folder
} // namespace csidl

// The text with %NAME% references expanded (names without regard to case;
// undefined names and a lone "%" stay). The empty string if expansion fails.
std::string ExpandEnvironmentText(std::string_view text);

// The current path of a shell folder, or the empty string.
std::string GetSpecialFolder(int32_t csidl);

// The program-files folder, or "C:\Program Files (x86)" (Linux: /opt).
std::string GetProgramFilesFolder();
// All users' application-data folder, or "C:\ProgramData" (Linux: /var/opt).
std::string GetCommonAppDataFolder();
// "%ZOVPRG%": the program-files folder joined with "ZOV\Shared Files".
std::string GetSharedFilesRoot();
// "%ZOVSYS%": the all-users application-data folder joined with "ZOV\Common".
std::string GetCommonDataRoot();

// The running program's folder, ending with its separator, without a "\\?\"
// prefix ("\\?\UNC\srv\share\..." becomes "\\srv\share\...").
std::string GetProgramFolder();
// The folder part of a program file's path by the same rules.
std::string ProgramFolderOf(std::string_view moduleFileName);

// The user's temporary folder, ending with its separator (see
// platform::UserTempFolder for the Linux rules). Raises EOSError when there
// is no usable one.
std::string GetUserTempFolder();
