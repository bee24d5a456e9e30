/*
 * Takes path text apart and puts it together for an explicit style; apart from Absolute, nothing
 * here consults the file system. NameStart finds where the last component begins, and the file
 * name, stem, extension and prefix functions all cut at that position. Join and Resolve differ in
 * the test they use for a path that stands alone: IsRooted for the first, the narrower IsAbsolute
 * for the second.
 */
#include "base/Path.h"

#include <filesystem>

#include "base/SysUtils.h"
#include "base/TextUtf.h"

namespace path {

namespace {

bool HasForbiddenCharacter(std::string_view part) {
  for (const char ch : part) {
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and count
    // as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|') return true;
  }
  return false;
}

bool IsWindows(Style style) { return style == Style::Windows; }

bool HasDriveColon(std::string_view path) { return path.size() >= 2 && path[1] == ':'; }

// Where the last component begins.
size_t NameStart(std::string_view path, Style style) {
  for (size_t i = path.size(); i > 0; --i) {
    const char c = path[i - 1];
    if (IsSeparator(c, style) || (IsWindows(style) && c == ':')) return i;
  }
  return 0;
}

// The position of the extension's dot in the last component, or npos.
size_t ExtensionDot(std::string_view path, Style style) {
  const size_t start = NameStart(path, style);
  const size_t dot = path.rfind('.');
  // A dot before the last component belongs to a folder: in "a.b/c" the dot is at 1 and the name
  // starts at 4, so there is no extension.
  return dot == std::string_view::npos || dot < start ? std::string_view::npos : dot;
}

} // namespace

Style NativeStyle() { return Style::HAULO_NATIVE_PATH_STYLE; }

char Separator(Style style) { return IsWindows(style) ? '\\' : '/'; }

bool IsSeparator(char c, Style style) { return c == '/' || (IsWindows(style) && c == '\\'); }

std::string FromDocument(std::string_view text, Style style) {
  std::string out(text);
  if (!IsWindows(style))
    for (auto &c : out)
      if (c == '\\') c = '/';
  return out;
}

bool IsRooted(std::string_view path, Style style) {
  if (path.empty()) return false;
  if (IsSeparator(path[0], style)) return true; // also "\\?\" and "\\server"
  return IsWindows(style) && HasDriveColon(path);
}

// Narrower than IsRooted on Windows, where "/x" is rooted but not absolute. Resolve therefore
// hands "/x" to Join, which still returns it without the base folder once both parts pass the
// character check.
bool IsAbsolute(std::string_view path, Style style) {
  if (path.empty()) return false;
  if (!IsWindows(style)) return path[0] == '/';
  return path[0] == '\\' || HasDriveColon(path);
}

bool EndsWithSeparator(std::string_view path, Style style) {
  if (path.empty()) return false;
  return IsSeparator(path.back(), style) || (IsWindows(style) && path.back() == ':');
}

// The order of the tests matters: an empty part returns before the character check, while a rooted
// name is checked before it is returned.
std::string Join(std::string_view folder, std::string_view name, Style style) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  if (HasForbiddenCharacter(folder) || HasForbiddenCharacter(name))
    throw EArgumentException("パスに無効な文字が含まれています");
  if (IsRooted(name, style)) return std::string(name);
  std::string result(folder);
  if (!EndsWithSeparator(folder, style)) result += Separator(style);
  result += name;
  return result;
}

std::string Resolve(std::string_view baseFolder, std::string_view path, Style style) {
  if (IsAbsolute(path, style)) return std::string(path);
  return Join(baseFolder, path, style);
}

// Unlike NameStart, the search skips the drive colon, which is handled separately once no
// separator is found. For "C:\App\x.exe" the last separator is at 6, and the first six characters
// are the folder.
std::string DirectoryOf(std::string_view path, Style style) {
  size_t pos = std::string_view::npos;
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1], style)) {
      pos = i - 1;
      break;
    }
  if (pos == std::string_view::npos) {
    if (!IsWindows(style)) return {};
    // "C:prog.exe": the drive alone is the folder.
    const size_t colon = path.find(':');
    return colon == std::string_view::npos ? std::string() : std::string(path.substr(0, colon + 1));
  }
  // A root keeps its separator ("C:\x.exe" gives "C:\"): "C:" alone would
  // name the drive's current folder.
  if (pos == 0 || (IsWindows(style) && path[pos - 1] == ':')) return std::string(path.substr(0, pos + 1));
  return std::string(path.substr(0, pos));
}

std::string FolderPrefixOf(std::string_view path, Style style) {
  return std::string(path.substr(0, NameStart(path, style)));
}

// The UNC prefix is tested first because the shorter long-path prefix matches it as well. Erasing
// six characters from position 2 removes "?\UNC\" and leaves the two leading backslashes.
std::string ProgramFolderOf(std::string_view moduleFileName, Style style) {
  std::string folder = FolderPrefixOf(moduleFileName, style);
  if (!IsWindows(style)) return folder;
  // "\\?\UNC\srv\share" is the long form of "\\srv\share": keep its two
  // leading backslashes so that the result still names the share.
  if (folder.starts_with("\\\\?\\UNC\\"))
    folder.erase(2, 6);
  else if (folder.starts_with("\\\\?\\"))
    folder.erase(0, 4);
  return folder;
}

std::string WithoutTrailingSeparators(std::string_view folder, Style style) {
  std::string out(folder);
  // The size test keeps a lone "/" from becoming empty.
  while (out.size() > 1 && IsSeparator(out.back(), style)) {
    // A drive's root keeps its separator: "C:" alone names the drive's current folder.
    if (IsWindows(style) && out[out.size() - 2] == ':') break;
    out.pop_back();
  }
  return out;
}

std::string FileName(std::string_view path, Style style) {
  return std::string(path.substr(NameStart(path, style)));
}

std::string Stem(std::string_view path, Style style) {
  const size_t start = NameStart(path, style);
  const size_t dot = ExtensionDot(path, style);
  // ExtensionDot never returns a dot before start, so the subtraction cannot wrap; for ".ini" both
  // are 0 and the stem is empty.
  return std::string(path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
}

std::string Extension(std::string_view path, Style style) {
  const size_t dot = ExtensionDot(path, style);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string ChangeExtension(std::string_view path, std::string_view extension, Style style) {
  const size_t dot = ExtensionDot(path, style);
  // With no dot, substr(0, npos) takes the whole path, so the extension is appended. It is added
  // exactly as given: "a.txt" with "ini" gives "aini", so callers pass the dot.
  return std::string(path.substr(0, dot)) + std::string(extension);
}

// Normalizing is purely textual: ".." removes the preceding name without following symbolic links,
// and the path need not exist. The result depends on the process's current folder at the time of
// the call.
std::string Absolute(std::string_view path) {
  return PathUtf8(std::filesystem::absolute(Utf8Path(path)).lexically_normal());
}

} // namespace path
