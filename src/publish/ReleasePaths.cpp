#include "publish/ReleasePaths.h"

#include <array>

#include "base/TextUtf.h"

namespace publish {

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsReservedDeviceName(std::string_view segment) {
  const std::string stem = AsciiUpper(segment.substr(0, segment.find('.')));
  static const std::array<const char *, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const char *name : plain)
    if (stem == name) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
      stem[3] <= '9')
    return true;
  return false;
}

} // namespace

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
  if (!flush()) return false;
  if (out.empty()) {
    why = "the path names the folder itself, not a file in it";
    return false;
  }
  return true;
}

bool IsPortablePath(std::string_view path, std::string &why) {
  for (const std::string &segment : SplitPath(path)) {
    for (const char c : segment) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == '\\' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
          c == '*') {
        why = "\"" + segment + "\" holds a character Windows does not allow in file names (control characters, \\ < > : \" | ? *)";
        return false;
      }
    }
    if (segment.back() == ' ' || segment.back() == '.') {
      why = "\"" + segment + "\" ends with a blank or a dot, which Windows drops from file names";
      return false;
    }
    if (IsReservedDeviceName(segment)) {
      why = "\"" + segment + "\" is a device name on Windows";
      return false;
    }
  }
  return true;
}

std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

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

std::string EncodeUrlPath(std::string_view path) {
  static const char *const hex = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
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
    const int hi = i + 2 < url.size() ? HexValue(url[i + 1]) : -1;
    const int lo = i + 2 < url.size() ? HexValue(url[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      why = "the address has a \"%\" that starts no escape";
      return false;
    }
    const char c = static_cast<char>(hi * 16 + lo);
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
  return NormalizeRelativePath(decoded, path, why);
}

bool IsAbsoluteUrl(std::string_view url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::string FoldCase(std::string_view text) { return AsciiLower(text); }

} // namespace publish
