#pragma once
// The path join every unit uses to put a folder and a name together.
#include <string>
#include <string_view>

// Joins folder and name with one separator. An empty part gives the other;
// a rooted name is returned as it stands. Raises EArgumentException
// ("パスに無効な文字が含まれています") when either part holds a control
// character, '"', '<', '>' or '|'. On Linux "\" in either part reads as "/".
std::string PathJoin(std::string_view folder, std::string_view name);

// The folder part of a file path, without a trailing separator ("C:\App\x.exe"
// gives "C:\App"); a root folder keeps its separator, a drive its colon.
std::string DirectoryOfPath(std::string_view path);

// The last component of a path, and that name without its extension (the
// text from its last dot on), by this platform's path rules.
std::string FileNameOf(std::string_view path);
std::string StemOf(std::string_view path);
