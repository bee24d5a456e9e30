#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/posix/posix.h"

extern char **environ;

namespace platform {

namespace {

constexpr int32_t kLocalAppData = 0x1C;
constexpr int32_t kCommonAppData = 0x23;
constexpr int32_t kProgramFiles = 0x26;

std::string EnvValue(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  const passwd *pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? std::string(pw->pw_dir) : std::string();
}

// The value of a variable named without regard to case; an exact match wins.
bool LookupVariable(std::string_view name, std::string &value) {
  if (name.empty()) return false;
  const char *found = nullptr;
  for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view item(*entry);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq != name.size()) continue;
    const std::string_view key = item.substr(0, eq);
    if (key == name) {
      found = *entry + eq + 1;
      break;
    }
    if (found == nullptr && SameTextAscii(key, name)) found = *entry + eq + 1;
  }
  if (found == nullptr) return false;
  value = found;
  return true;
}

} // namespace

std::string ShellFolderPath(int32_t csidl) {
  switch (csidl) {
  case kProgramFiles:
    return "/opt";
  case kCommonAppData:
    return "/var/opt";
  case kLocalAppData: {
    // A relative $XDG_DATA_HOME is to be ignored, as the XDG rules say.
    const std::string xdg = EnvValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
  }
  default:
    return {};
  }
}

std::string ShellFolderFallback(int32_t csidl) {
  switch (csidl) {
  case kProgramFiles:
    return "/opt";
  case kCommonAppData:
    return "/var/opt";
  default:
    return {};
  }
}

std::string ExpandEnvironment(std::string_view text) {
  // The scan of Windows' ExpandEnvironmentStrings: a reference to an undefined
  // name is copied whole, and the scan goes on behind its closing "%".
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      const size_t next = text.find('%', i);
      const size_t end = next == std::string_view::npos ? text.size() : next;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    std::string value;
    if (LookupVariable(text.substr(i + 1, close - i - 1), value))
      out += value;
    else
      out.append(text.substr(i, close + 1 - i));
    i = close + 1;
  }
  return out;
}

std::string ModuleFileName() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0) return {};
  buffer.resize(static_cast<size_t>(n));
  return buffer;
}

// Not in the header: only UserTempFolder and the tests choose the parent.
std::string PrivateTempFolder(const std::string &parent);

std::string PrivateTempFolder(const std::string &parent) {
  const std::string folder = parent + "/haulo-" + std::to_string(getuid());
  const int made = mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
  if (posix::IsPrivateFolder(folder)) return folder + "/";
  // Anyone may create names in /tmp: another user who made this one first,
  // or left it open to others, must not keep the user from running. The
  // user's own folder in the cache serves instead, as it does for the guard.
  const std::string fallback = posix::PrivateCacheFolder("tmp", true);
  if (!fallback.empty()) return fallback + "/";
  if (made != 0 && made != EEXIST) platform::CheckOS(static_cast<uint32_t>(made), folder);
  throw EOSError("一時フォルダー \"" + folder + "\" はこのユーザー専用のフォルダーではないため使用できません",
                 static_cast<uint32_t>(EACCES));
}

std::string UserTempFolder() {
  std::string folder = EnvValue("TMPDIR");
  if (folder.empty()) return PrivateTempFolder("/tmp");
  // A TMPDIR that others can write (TMPDIR=/tmp, say) holds the user's own
  // private folder, as /tmp does without one: the document copy the starter
  // runs the application from must not be anyone else's to replace.
  bool shared = false;
  std::string which;
  if (FolderOthersCanWrite(folder, shared, which) == 0 && shared) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return PrivateTempFolder(folder);
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

} // namespace platform
