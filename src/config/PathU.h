#pragma once
// The path join of the configuration values and the helpers around it, in
// the native path style (base/Path.h holds the rules of both styles).
#include <string>
#include <string_view>

// Joins folder and name with one separator. An empty part gives the other;
// a rooted name is returned as it stands. Raises EArgumentException
// ("パスに無効な文字が含まれています") when either part holds a control
// character, '"', '<', '>' or '|'. Both parts are taken as they are: text
// of a document reaches here through path::FromDocument first, and a folder
// the system reports keeps a "\" of its name on Linux.
std::string PathJoin(std::string_view folder, std::string_view name);

// The folder part of a file path, without a trailing separator ("C:\App\x.exe"
// gives "C:\App"); a root folder keeps its separator, a drive its colon.
std::string DirectoryOfPath(std::string_view path);

// The last component of a path, and that name without its extension (the
// text from its last dot on).
std::string FileNameOf(std::string_view path);
std::string StemOf(std::string_view path);
