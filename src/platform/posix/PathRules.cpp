/*
 * Finds program files by name without regard to ASCII case, in a folder on disk or in a given list
 * of names, and answers with the spelling found there.
 */
#include "platform/PathRules.h"

#include <dirent.h>

#include <algorithm>

#include "base/TextUtf.h"
#include "platform/posix/posix.h"

namespace platform {

std::string ProgramFileSuffix() { return ""; }

std::string InstalledProgramStem(const std::string &folder, std::string_view stem) {
  const std::string wanted = AsciiLower(stem);
  std::vector<std::string> matches;
  if (DIR *dir = opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent *entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (AsciiLower(name) != wanted) continue;
      struct stat st{};
      if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) matches.push_back(name);
    }
    closedir(dir);
  }
  // The spelling asked for wins if it is there, and is also the answer when nothing matches.
  if (matches.empty() || std::find(matches.begin(), matches.end(), stem) != matches.end()) return std::string(stem);
  // Several spellings of one name: the same one on every run.
  return *std::min_element(matches.begin(), matches.end());
}

std::string ProgramEntryName(const std::vector<std::string> &rootNames, std::string_view stem) {
  // The outer loop runs over the wanted names, so "tool" beats "Tool.exe" even when it comes later
  // in the list.
  for (const std::string &wanted : {AsciiLower(stem), AsciiLower(std::string(stem) + ".exe")})
    for (const std::string &name : rootNames)
      if (AsciiLower(name) == wanted) return name;
  return {};
}

} // namespace platform
