#include "platform/SystemInfo.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

namespace platform {

namespace {

// The leading decimal number of the text from pos on; pos moves past it and
// one following separator.
uint32_t TakeNumber(const std::string &text, size_t &pos) {
  uint32_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<uint32_t>(text[pos] - '0');
    ++pos;
  }
  if (pos < text.size() && (text[pos] == '.' || text[pos] == '-')) ++pos;
  return value;
}

} // namespace

std::string WindowsFolder() { return "/etc"; }

bool QueryOsVersion(OsVersion &version) {
  version = OsVersion();
  utsname names{};
  if (uname(&names) != 0) return false;
  const std::string release = names.release;
  size_t pos = 0;
  version.MajorVersion = TakeNumber(release, pos);
  version.MinorVersion = TakeNumber(release, pos);
  version.BuildNumber = TakeNumber(release, pos);
  version.CSDVersion = names.version;
  return true;
}

bool QueryOsVersionEx(OsVersion &version) {
  version = OsVersion();
  return false;
}

std::string ProductTypeValue() {
  std::ifstream in("/etc/os-release");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, "ID=") != 0) continue;
    std::string value = line.substr(3);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::string();
}

std::string SystemNameAndVersion() {
  utsname names{};
  if (uname(&names) != 0) return "Linux";
  std::string text;
  for (const char *c = names.sysname; *c != 0; ++c)
    if (*c > ' ' && *c < 0x7F && *c != '(' && *c != ')' && *c != ';') text += *c;
  if (text.empty()) text = "Linux";
  // "6.1.0-18-amd64" names the distribution's build; the kernel's version is "6.1.0".
  std::string release;
  for (const char *c = names.release; (*c >= '0' && *c <= '9') || *c == '.'; ++c) release += *c;
  while (!release.empty() && release.back() == '.') release.pop_back();
  return release.empty() ? text : text + " " + release;
}

std::string ArchitectureName() {
  utsname names{};
  std::string text;
  if (uname(&names) == 0)
    for (const char *c = names.machine; *c != 0; ++c)
      if (*c > ' ' && *c < 0x7F && *c != '(' && *c != ')' && *c != ';') text += *c;
  return text.empty() ? "unknown" : text;
}

} // namespace platform
