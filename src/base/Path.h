#pragma once
// Path text by the rules of a path style. Both styles are plain code that
// every target compiles, so the Windows rules are tested on Linux as well;
// only the choice of the native style differs between the builds.
//
//   Windows: "\" and "/" separate; a leading "\" or "/", a drive ("C:") or
//            the long-path prefix "\\?\" roots a path; "C:" alone names a
//            drive's current folder, so a drive's root keeps its "\".
//   Posix:   "/" separates and roots. A "\" is an ordinary character, except
//            in text that comes from a document, a substitution list or an
//            archive entry name, which FromDocument reads with "\" as "/".
//
// Every join, folder-of, file-name and absolute/relative test of the
// programs goes through here.
#include <string>
#include <string_view>

namespace path {

enum class Style { Windows, Posix };

// The style of the target this build runs on.
Style NativeStyle();

// The separator a join puts between two parts.
char Separator(Style style = NativeStyle());
bool IsSeparator(char c, Style style = NativeStyle());

// Text from a configuration document, a substitution list or an archive
// entry name, in the style's separators: Posix reads "\" as "/".
std::string FromDocument(std::string_view text, Style style = NativeStyle());

// True when a join does not prefix the part: Windows "\x", "/x", "C:x",
// "\\?\x"; Posix "/x".
bool IsRooted(std::string_view path, Style style = NativeStyle());

// True when a path does not count from a base folder: Windows "\x" (also
// "\\server\share") or "C:..."; "/x" and "." are relative there. Posix "/x".
bool IsAbsolute(std::string_view path, Style style = NativeStyle());

// True when the folder text already ends in a separator (Windows also ":").
bool EndsWithSeparator(std::string_view path, Style style = NativeStyle());

// Joins folder and name with one separator. An empty part gives the other; a
// rooted name is returned as it stands. Raises EArgumentException
// ("パスに無効な文字が含まれています") when either part holds a character below
// U+0020, '"', '<', '>' or '|'.
std::string Join(std::string_view folder, std::string_view name, Style style = NativeStyle());

// A relative path joined to the base folder; an absolute one as it stands.
std::string Resolve(std::string_view baseFolder, std::string_view path, Style style = NativeStyle());

// The folder part of a file path, without a trailing separator
// ("C:\App\x.exe" gives "C:\App"); a root keeps its separator ("C:\", "/"),
// and Windows "C:x.exe" gives "C:". Empty when the path has no folder part.
std::string DirectoryOf(std::string_view path, Style style = NativeStyle());

// Everything up to and including the last separator (Windows also ":").
std::string FolderPrefixOf(std::string_view path, Style style = NativeStyle());

// The folder of a running program's file, ending with its separator, without
// a Windows long-path prefix ("\\?\C:\x" gives "C:\", "\\?\UNC\srv\share\x"
// gives "\\srv\share\").
std::string ProgramFolderOf(std::string_view moduleFileName, Style style = NativeStyle());

// The folder without trailing separators; a root keeps its own ("C:\", "/").
std::string WithoutTrailingSeparators(std::string_view folder, Style style = NativeStyle());

// The last component of a path.
std::string FileName(std::string_view path, Style style = NativeStyle());
// The last component without its extension: the text from the last dot of
// the file name on ("a.tar.gz" gives "a.tar", ".ini" gives "").
std::string Stem(std::string_view path, Style style = NativeStyle());
// The extension of the last component with its dot, or empty.
std::string Extension(std::string_view path, Style style = NativeStyle());
// The path with the extension of its last component replaced: the text from
// the last dot of the file name on, or appended when the name has no dot.
std::string ChangeExtension(std::string_view path, std::string_view extension, Style style = NativeStyle());

// The path made absolute against the current folder, with "." and ".."
// segments resolved, in the native style.
std::string Absolute(std::string_view path);

} // namespace path
