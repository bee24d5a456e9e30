#pragma once
// What this platform adds to the path rules of base/Path.h: the file-name
// suffix of its programs, and how the program a self-update archive is named
// after ("Haulkit.zip" holding "Haulkit.exe") is found, so that one document
// serves both targets.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// ".exe" on Windows, none on Linux.
std::string ProgramFileSuffix();

// The name without suffix under which the program `stem` ("Haulkit") is
// installed in `folder`. Windows: the stem itself, since names compare
// without regard to case there. Linux: the name of a file in the folder that
// equals the stem without regard to (ASCII) case, the exact spelling first
// ("haulkit"); the stem itself when none does.
std::string InstalledProgramStem(const std::string &folder, std::string_view stem);

// Of the file names at the root of a self-update archive, the one that is the
// program `stem`, compared without regard to (ASCII) case; empty when none
// is. Windows: stem + ".exe". Linux: the stem, else stem + ".exe", so that an
// archive made for Windows serves as well.
std::string ProgramEntryName(const std::vector<std::string> &rootNames, std::string_view stem);

} // namespace platform
