#pragma once
// How this platform writes paths. Windows: "\" separates, a drive letter or a
// leading "\" roots. Linux: "/" separates and roots, and a "\" that arrives in
// a path from a document, a substitution list or an archive is read as "/".
#include <string>
#include <string_view>

namespace platform {

// The separator the path join puts between two parts.
char PathDelimiter();

// The text with this platform's separators ("\" becomes "/" on Linux).
std::string NativePathText(std::string_view path);

// True when the path stands on its own and a join does not prefix it.
bool IsRootedPath(std::string_view path);

// True when the folder text already ends in a separator (or, on Windows, ":").
bool EndsWithPathDelimiter(std::string_view path);

// The file-name suffix of a program: ".exe" on Windows, none on Linux.
std::string ProgramFileSuffix();

} // namespace platform
