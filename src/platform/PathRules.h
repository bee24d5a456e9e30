#pragma once
// What this platform adds to the path rules of base/Path.h: the file-name
// suffix of its programs.
#include <string>

namespace platform {

// ".exe" on Windows, none on Linux.
std::string ProgramFileSuffix();

} // namespace platform
