/*
 * Checks and converts the relative paths of a release. Raw text goes through
 * NormalizeRelativePath, which yields "/" between segments; the portability checks, the splitting
 * helpers and the conversions to document paths and addresses build on that form. DecodeUrlPath
 * runs the other way and ends in the same normalization. Functions that refuse a path return false
 * and put the reason in `why`, quoting names through QuotedName so that odd bytes stay readable.
 * NextCodePoint is the shared UTF-8 decoder beneath the checks and the quoting.
 */
#include "publish/ReleasePaths.h"

#include <cstdio>

#include "base/TextUtf.h"
#include "platform/ArchiveFiles.h"

namespace publish {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Returns -1 for a character that is no hex digit, which DecodeUrlPath takes as a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point at `i` of UTF-8 text, and how many bytes it takes; false
// for a byte that starts no well-formed sequence (overlong forms, surrogates
// and values above U+10FFFF included).
bool NextCodePoint(std::string_view text, size_t i, char32_t &cp, size_t &length) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    cp = b0;
    length = 1;
    return true;
  }
  // The smallest value that needs this many bytes. The bytes C0 80 decode to 0, below 0x80, and so
  // are refused as overlong.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + length > text.size()) return false;
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    // Each continuation byte adds six bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp >= min && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// Control characters beyond the ASCII ones the shared rule refuses, and the
// characters an XML document cannot hold.
bool IsRefusedCodePoint(char32_t cp) {
  return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 || cp == 0xFFFE ||
         cp == 0xFFFF;
}

std::string CodePointText(char32_t cp) {
  switch (cp) {
  case '\n':
    return "\\n";
  case '\r':
    return "\\r";
  case '\t':
    return "\\t";
  default:
    break;
  }
  char text[16];
  std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(cp));
  return text;
}

} // namespace

// Collects one segment at a time and joins the kept ones with "/": "a\.\b//c" becomes "a/b/c". Any
// ".." is refused, even in "a/../b", which would stay inside. After a false return `out` may hold
// the part read so far, so callers must not use it.
bool NormalizeRelativePath(std::string_view text, std::string &out, std::string &why) {
  out.clear();
  if (text.empty()) {
    why = "the path is empty";
    return false;
  }
  if (text.front() == '/' || text.front() == '\\') {
    why = "the path is rooted; give it relative to its folder";
    return false;
  }
  // Catches "C:x" as well as "C:\x". A colon further on, as in "a/b:c", passes here and is left to
  // IsPortablePath.
  if (text.size() >= 2 && text[1] == ':' && IsDriveLetter(text[0])) {
    why = "the path names a drive; give it relative to its folder";
    return false;
  }
  std::string segment;
  auto flush = [&]() -> bool {
    if (segment.empty() || segment == ".") {
      segment.clear();
      return true;
    }
    if (segment == "..") {
      why = "the path leaves its folder through \"..\"";
      return false;
    }
    if (!out.empty()) out += '/';
    out += segment;
    segment.clear();
    return true;
  };
  for (const char c : text) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      segment += c;
    }
  }
  // The last segment has no separator after it, so it is flushed here.
  if (!flush()) return false;
  // Reached by texts such as "." or "./", whose segments were all dropped.
  if (out.empty()) {
    why = "the path names the folder itself, not a file in it";
    return false;
  }
  return true;
}

// Goes through the code points first and the segments second. The segment messages rely on that
// order, since control characters are already ruled out by then.
bool IsPortablePath(std::string_view path, std::string &why) {
  for (size_t i = 0; i < path.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!NextCodePoint(path, i, cp, length)) {
      why = QuotedName(path) + " is not UTF-8 text: the document and the archives name files in UTF-8, so it would "
                              "arrive under another name";
      return false;
    }
    // U+FFFD is itself well-formed UTF-8, so the decoder lets it through and it needs its own
    // test.
    if (cp == 0xFFFD) {
      why = QuotedName(path) + " holds U+FFFD, the mark of bytes that were no text where the name was read (on "
                               "Linux: not UTF-8), so it would arrive under another name";
      return false;
    }
    if (IsRefusedCodePoint(cp)) {
      why = QuotedName(path) + " holds " + CodePointText(cp) +
            (cp >= 0xFFFE ? ", a character an XML document cannot carry"
                          : ", a control character or line break, which no name of a release may hold");
      return false;
    }
    i += length;
  }
  for (const std::string &segment : SplitPath(path)) {
    // The downloader reads "\" as a separator in local paths and archive names alike.
    if (platform::IsAllowedEntrySegment(segment) && segment.find('\\') == std::string::npos) continue;
    // Finds out why the segment was refused. What is neither a forbidden character nor a trailing
    // blank or dot is reported as a device name, so a new rule in IsAllowedEntrySegment would need
    // its own branch here. SplitPath yields no empty segments, which keeps back() valid.
    if (segment.find_first_of("\\<>:\"|?*") != std::string::npos)
      why = QuotedName(segment) + " holds a character Windows does not allow in file names (\\ < > : \" | ? *)";
    else if (segment.back() == ' ' || segment.back() == '.')
      why = QuotedName(segment) + " ends with a blank or a dot, which Windows drops from file names";
    else
      why = QuotedName(segment) + " is a device name on Windows (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, "
                                 "LPT0 to LPT9, with any extension)";
    return false;
  }
  return true;
}

bool IsUtf8Text(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!NextCodePoint(text, i, cp, length)) return false;
    i += length;
  }
  return true;
}

bool IsPublishablePath(std::string_view path, std::string &why) {
  if (!IsPortablePath(path, why)) return false;
  // Counts signs without looking at what stands between them: "100%.txt" passes, "50%-60%.txt"
  // does not.
  const size_t first = path.find('%');
  if (first != std::string_view::npos && path.find('%', first + 1) != std::string_view::npos) {
    why = QuotedName(path) + " holds two \"%\": the downloader expands %NAME% in local paths (environment references, "
                            "%ZOVPRG%, %ZOVSYS%), so the file would be installed under another name";
    return false;
  }
  return true;
}

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    size_t length = 0;
    if (!NextCodePoint(name, i, cp, length)) {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(name[i])));
      out += text;
      // Steps over one byte only, so that well-formed text right after a bad byte is still shown
      // as text.
      ++i;
      continue;
    }
    if (IsRefusedCodePoint(cp))
      out += CodePointText(cp);
    else if (cp == '"' || cp == '\\')
      out += std::string("\\") + static_cast<char>(cp);
    else
      out.append(name.substr(i, length));
    i += length;
  }
  return out + "\"";
}

std::string ShownName(std::string_view name) {
  // An empty name counts as not plain and is shown as "", so that it remains visible in a message.
  bool plain = !name.empty() && name.front() != ' ' && name.back() != ' ' && name.find('"') == std::string_view::npos;
  for (size_t i = 0; plain && i < name.size();) {
    char32_t cp = 0;
    size_t length = 0;
    plain = NextCodePoint(name, i, cp, length) && !IsRefusedCodePoint(cp);
    // After a failed decode length may still be 0, but plain is then false and ends the loop.
    i += length;
  }
  return plain ? std::string(name) : QuotedName(name);
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty pieces are skipped, so "a//b" and "a/b/" yield no empty segment and an empty path
    // yields an empty list.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// A path without "/" is returned whole, so FolderOf gives "" and this gives the name.
std::string LastSegment(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string DocumentPath(std::string_view path) {
  std::string out(path);
  for (char &c : out)
    if (c == '/') c = '\\';
  return out;
}

// Works byte by byte, so a character beyond ASCII becomes several escapes: "a é" gives
// "a%20%C3%A9". "%" is not among the kept characters and turns into "%25", which lets
// DecodeUrlPath restore the name.
std::string EncodeUrlPath(std::string_view path) {
  static const char *const hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // A plain char may be negative, which would make the shifted value a wrong index into the
    // digits.
    const auto u = static_cast<unsigned char>(c);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("-._~!$'()*+,;=:@/").find(c) != std::string_view::npos;
    if (keep) {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0x0F];
    }
  }
  return out;
}

bool DecodeUrlPath(std::string_view url, std::string &path, std::string &why) {
  // The downloader joins "/x" to its base address as it joins "x".
  if (!url.empty() && url.front() == '/') url.remove_prefix(1);
  // Tested before decoding, so an escaped "%23" or "%3F" still stands for a character of the name.
  // Of several leading slashes only one was removed, so "//x" is later refused as rooted.
  if (url.find_first_of("?#") != std::string_view::npos) {
    why = "the address has a query or a fragment, so it names no file of the folder";
    return false;
  }
  std::string decoded;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') {
      decoded += url[i];
      continue;
    }
    // Both digits must lie within the text; an address ending in "%4" gives -1 and is refused.
    const int hi = i + 2 < url.size() ? HexValue(url[i + 1]) : -1;
    const int lo = i + 2 < url.size() ? HexValue(url[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      why = "the address has a \"%\" that starts no escape";
      return false;
    }
    const char c = static_cast<char>(hi * 16 + lo);
    // Once decoded, "a%2Fb" could no longer be told from the two segments "a/b", so the test
    // belongs here.
    if (c == '/' || c == '\\' || c == '\0') {
      why = "the address encodes a separator or NUL";
      return false;
    }
    decoded += c;
    i += 2;
  }
  // Web servers take "\" as an ordinary character; only "/" separates here.
  if (decoded.find('\\') != std::string::npos) {
    why = "the address holds a backslash, which web servers do not read as a separator";
    return false;
  }
  // Normalizing comes after decoding so that "%2E%2E/x" is seen as "../x" and refused.
  return NormalizeRelativePath(decoded, path, why);
}

bool IsAbsoluteUrl(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

std::string FoldCase(std::string_view text) { return AsciiLower(text); }

} // namespace publish
