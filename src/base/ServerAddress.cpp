/*
 * Splits web addresses into parts, checks and normalises them, resolves references, and decides
 * whether one address lies under another. Split and Join are the two ends of each rewrite: the
 * text is cut into Parts, single parts are changed, and the text is put together again. Problem
 * works on the raw text instead, and should come first, because Normalise assumes an address it
 * accepts. IsUnderServer runs the whole chain on both addresses and then compares scheme,
 * authority and path. Nothing is kept between calls.
 */
#include "base/ServerAddress.h"

#include "base/TextUtf.h"

namespace address {

namespace {

// An address in its five parts (RFC 3986, 3), each with whether it is there.
struct Parts {
  // The flags keep an absent part apart from an empty one: "/a?" has an empty query and "/a" has
  // none, and Join writes the "?" back only for the first.
  bool HasScheme = false, HasAuthority = false, HasQuery = false, HasFragment = false;
  std::string Scheme, Authority, Path, Query, Fragment;
};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Parts Split(std::string_view uri) {
  Parts p;
  size_t i = 0;
  // A colon ends a scheme only when it comes before any "/", "?" or "#", so "a/b:c" is all path.
  const size_t colon = uri.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && uri[colon] == ':' && IsAsciiLetter(uri[0])) {
    bool scheme = true;
    for (size_t k = 1; k < colon; ++k)
      if (!IsAsciiLetter(uri[k]) && !IsAsciiDigit(uri[k]) && uri[k] != '+' && uri[k] != '-' && uri[k] != '.')
        scheme = false;
    if (scheme) {
      p.HasScheme = true;
      p.Scheme = std::string(uri.substr(0, colon));
      i = colon + 1;
    }
  }
  if (uri.substr(i, 2) == "//") {
    p.HasAuthority = true;
    const size_t end = uri.find_first_of("/?#", i + 2);
    p.Authority = std::string(uri.substr(i + 2, end == std::string_view::npos ? std::string_view::npos : end - i - 2));
    i = end == std::string_view::npos ? uri.size() : end;
  }
  // Whichever of "?" and "#" comes first ends the path. In "a#b?c" that is the "#", so there is no
  // query and the fragment is "b?c".
  const size_t pathEnd = uri.find_first_of("?#", i);
  p.Path = std::string(uri.substr(i, pathEnd == std::string_view::npos ? std::string_view::npos : pathEnd - i));
  i = pathEnd == std::string_view::npos ? uri.size() : pathEnd;
  if (i < uri.size() && uri[i] == '?') {
    const size_t end = uri.find('#', i);
    p.HasQuery = true;
    p.Query = std::string(uri.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
    i = end == std::string_view::npos ? uri.size() : end;
  }
  if (i < uri.size() && uri[i] == '#') {
    p.HasFragment = true;
    p.Fragment = std::string(uri.substr(i + 1));
  }
  return p;
}

std::string Join(const Parts &p) {
  std::string out;
  if (p.HasScheme) out += p.Scheme + ":";
  if (p.HasAuthority) out += "//" + p.Authority;
  out += p.Path;
  if (p.HasQuery) out += "?" + p.Query;
  if (p.HasFragment) out += "#" + p.Fragment;
  return out;
}

// RFC 3986, 5.2.3.
std::string Merge(const Parts &base, const std::string &referencePath) {
  // With base path "/a/b" and reference "../c" the result is "/a/../c"; the caller removes the dot
  // segments afterwards.
  if (base.HasAuthority && base.Path.empty()) return "/" + referencePath;
  const size_t slash = base.Path.rfind('/');
  return (slash == std::string::npos ? std::string() : base.Path.substr(0, slash + 1)) + referencePath;
}

bool StartsWithAscii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Where the path of an "http(s)://" address begins and ends.
void PathRange(std::string_view url, size_t &start, size_t &end) {
  const size_t authority = url.find("://") + 3;
  start = url.find_first_of("/?#", authority);
  if (start == std::string_view::npos) start = url.size();
  end = url.find_first_of("?#", start);
  if (end == std::string_view::npos) end = url.size();
}

} // namespace

std::string Problem(std::string_view url) {
  static const std::string_view refused = "\"<>\\^`{|}";
  for (const char c : url) {
    // Where char is signed, the bytes of UTF-8 text beyond ASCII are negative and would count as
    // control characters without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return "空白または制御文字が含まれています";
    if (refused.find(c) != std::string_view::npos) return std::string("使えない文字 ") + c + " が含まれています";
  }
  if (!StartsWithAscii(url, "http://") && !StartsWithAscii(url, "https://"))
    return "http:// または https:// で始まっていません";
  size_t pathStart = 0, pathEnd = 0;
  PathRange(url, pathStart, pathEnd);
  const size_t authorityStart = url.find("://") + 3;
  const std::string_view authority = url.substr(authorityStart, pathStart - authorityStart);
  if (authority.empty()) return "サーバー名がありません";
  // Only the authority is searched, so an "@" in the path or query is accepted.
  if (authority.find('@') != std::string_view::npos) return "ユーザー名 (@ の前) を含めることはできません";
  if (authority.find('%') != std::string_view::npos) return "サーバー名にエスケープ (%) は使えません";
  // Every "%" in the address needs its two digits, but the dot, slash and backslash escapes are
  // refused in the path alone: "?next=%2F" passes. Upper-casing the digits makes "%2e" and "%2E"
  // one case.
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] != '%') continue;
    if (i + 2 >= url.size() || !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2]))
      return "不正なエスケープ (% の後に 16 進数 2 桁がない) が含まれています";
    const std::string escape = AsciiUpper(url.substr(i + 1, 2));
    if (i >= pathStart && i < pathEnd && (escape == "2E" || escape == "2F" || escape == "5C"))
      return "パスにエスケープした . / \\ (%2E %2F %5C) は使えません";
  }
  return {};
}

std::string RemoveDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  // Each pass shortens the input, so the loop ends. "/a/./b/../c" moves "/a" to the output, drops
  // "/.", moves "/b", takes "/b" off again at "/..", and ends as "/a/c".
  while (!input.empty()) {
    if (input.compare(0, 3, "../") == 0) {
      input.erase(0, 3);
    } else if (input.compare(0, 2, "./") == 0) {
      input.erase(0, 2);
    } else if (input.compare(0, 3, "/./") == 0) {
      // Two characters go, not three: the second slash stays to begin the next segment.
      input.erase(0, 2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.compare(0, 4, "/../") == 0 || input == "/..") {
      // Size 3 is the bare "/..", which leaves "/"; otherwise four characters go and the slash is
      // put back, so "/../c" becomes "/c". The last output segment is then dropped, and with an
      // empty output nothing happens, which keeps ".." at the root.
      input = "/" + input.substr(input.size() == 3 ? 3 : 4);
      const size_t slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input.clear();
    } else {
      // Takes one segment with its leading slash, up to but not including the next slash. The
      // search starts at 1 when the input begins with a slash, or it would find that one and move
      // nothing.
      const size_t next = input.find('/', input[0] == '/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::string::npos ? input.size() : next);
    }
  }
  return output;
}

std::string Normalise(std::string_view url) {
  Parts p = Split(url);
  p.Scheme = AsciiLower(p.Scheme);
  p.Authority = AsciiLower(p.Authority);
  p.Path = RemoveDotSegments(p.Path);
  // This also guarantees IsUnderServer a path that is not empty, which its call of back() needs.
  if (p.HasAuthority && p.Path.empty()) p.Path = "/";
  return Join(p);
}

std::string ResolveReference(std::string_view base, std::string_view reference) {
  const Parts b = Split(base);
  const Parts r = Split(reference);
  Parts t;
  // A reference with its own scheme takes nothing from the base. Otherwise parts are inherited
  // from the left, up to the first one the reference supplies.
  if (r.HasScheme) {
    t = r;
    t.Path = RemoveDotSegments(r.Path);
  } else {
    t.HasScheme = b.HasScheme;
    t.Scheme = b.Scheme;
    if (r.HasAuthority) {
      t.HasAuthority = true;
      t.Authority = r.Authority;
      t.Path = RemoveDotSegments(r.Path);
      t.HasQuery = r.HasQuery;
      t.Query = r.Query;
    } else {
      t.HasAuthority = b.HasAuthority;
      t.Authority = b.Authority;
      if (r.Path.empty()) {
        t.Path = b.Path;
        t.HasQuery = r.HasQuery || b.HasQuery;
        t.Query = r.HasQuery ? r.Query : b.Query;
      } else {
        t.Path = RemoveDotSegments(r.Path[0] == '/' ? r.Path : Merge(b, r.Path));
        t.HasQuery = r.HasQuery;
        t.Query = r.Query;
      }
    }
    // The base's fragment is never inherited, even for an empty reference.
    t.HasFragment = r.HasFragment;
    t.Fragment = r.Fragment;
  }
  return Join(t);
}

bool IsUnderServer(std::string_view url, std::string_view server) {
  // An unusable address on either side counts as not allowed. This must precede Normalise, which
  // relies on the check.
  if (!Problem(url).empty() || !Problem(server).empty()) return false;
  const Parts u = Split(Normalise(url));
  const Parts s = Split(Normalise(server));
  if (u.Scheme != s.Scheme || u.Authority != s.Authority) return false;
  if (u.Path.compare(0, s.Path.size(), s.Path) != 0) return false;
  // The prefix must end at a segment boundary. With server path "/app", character 4 of "/app/x" is
  // a slash and passes, while in "/application" it is "l" and fails.
  return s.Path.back() == '/' || u.Path.size() == s.Path.size() || u.Path[s.Path.size()] == '/';
}

} // namespace address
