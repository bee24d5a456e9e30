/*
 * Supplies the Windows naming rules for program files: an .exe suffix, an unchanged stem and a
 * lookup that ignores ASCII case.
 */
#include "platform/PathRules.h"

#include "base/TextUtf.h"

namespace platform {

std::string ProgramFileSuffix() { return ".exe"; }

std::string InstalledProgramStem(const std::string &, std::string_view stem) { return std::string(stem); }

std::string ProgramEntryName(const std::vector<std::string> &rootNames, std::string_view stem) {
  const std::string wanted = AsciiLower(std::string(stem) + ".exe");
  // The first match is returned in its listed spelling.
  for (const std::string &name : rootNames)
    if (AsciiLower(name) == wanted) return name;
  return {};
}

} // namespace platform
