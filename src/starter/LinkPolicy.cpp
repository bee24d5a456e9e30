/*
 * Separates what the registration of a link allows from what the link asks for, and checks the
 * latter. The marker is the border: options in front of it are collected as allowances, and what
 * follows it is taken as the link's argument. The two readers do this from split arguments or from
 * the raw command line, and fall back to NotFromLink when something else comes before the marker.
 * The Check functions throw an Exception with a message for the user on refusal; CheckLinkServer
 * also returns the normalised address to go on with.
 */
#include "starter/LinkPolicy.h"

#include "base/CommandLineSplit.h"
#include "base/Path.h"
#include "base/ServerAddress.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"

namespace {

// "%%" read back as "%": the registration writes a "%" of its arguments so.
std::string CollapsePercents(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    // Skips the second sign of a pair, so "a%%b" becomes "a%b" and "%%%" becomes "%%"; a single
    // "%" stays as it is.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

// One of the registration's arguments in front of the marker: noted; false
// when it is none of them.
bool TakeRegistrationOption(const std::string &arg, TStartArguments &start) {
  if (arg.starts_with(kAllowOption)) {
    start.AllowedServers.push_back(arg.substr(std::string(kAllowOption).size()));
  } else if (arg == kAllowAnyOption) {
    start.AllowAny = true;
  } else if (arg.starts_with(kAllowReplaceOption)) {
    start.AllowedReplaceKeys.push_back(CollapsePercents(arg.substr(std::string(kAllowReplaceOption).size())));
  } else {
    return false;
  }
  // Kept exactly as it was given, with any doubled percent signs, unlike the collapsed key noted
  // above.
  start.Options.push_back(arg);
  return true;
}

// No link start: the argument is the first one, and a marker anywhere tells
// an older registration's command.
TStartArguments NotFromLink(const std::vector<std::string> &args) {
  // Begins with a fresh object, so allowances that a reader collected before it gave up are
  // dropped: without the marker in its place they grant nothing.
  TStartArguments start;
  start.Program = args.empty() ? std::string() : args[0];
  start.Argument = args.size() > 1 ? args[1] : std::string();
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].find(kLinkMarker) != std::string::npos) start.OldLayout = true;
  return start;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

// Nothing but registration options may stand before the marker. The first other argument ends the
// scan, and a marker after it no longer makes this a link start.
TStartArguments ReadStartArguments(const std::vector<std::string> &args) {
  TStartArguments start;
  start.Program = args.empty() ? std::string() : args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kLinkMarker) {
      start.FromLink = true;
      start.Argument = i + 1 < args.size() ? args[i + 1] : std::string();
      // True when something follows the link's argument: with the marker at index 3 of 6 arguments
      // the link is at 4, and 5 is left over.
      start.ExtraArguments = i + 2 < args.size();
      return start;
    }
    if (!TakeRegistrationOption(args[i], start)) break;
  }
  return NotFromLink(args);
}

// Works on the unsplit text, so that blanks and quotes inside the link cannot break it into
// several arguments. Everything after the marker becomes the one argument, and ExtraArguments is
// not set here.
TStartArguments ReadStartCommandLine(const std::string &program, const std::string &commandLine) {
  TStartArguments start;
  start.Program = program;
  size_t i = ProgramNameEnd(commandLine);
  for (;;) {
    while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
    if (i >= commandLine.size()) break;
    size_t end = i;
    while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
    const std::string word = commandLine.substr(i, end - i);
    // The registration writes its arguments as plain words.
    if (word.find('"') != std::string::npos) break;
    if (word == kLinkMarker) {
      size_t link = end;
      while (link < commandLine.size() && IsBlank(commandLine[link])) ++link;
      std::string text = commandLine.substr(link);
      while (!text.empty() && IsBlank(text.back())) text.pop_back();
      // Drops one enclosing pair and leaves inner quotes alone. The size test keeps a lone quote
      // from counting as both ends.
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      start.FromLink = true;
      start.Argument = text;
      return start;
    }
    if (!TakeRegistrationOption(word, start)) break;
    i = end;
  }
  // The program's name is cut off the command line and the given one put in front, so that
  // NotFromLink finds the program at index 0 and the first argument at 1.
  std::vector<std::string> args = SplitCommandLine(std::string_view(commandLine).substr(ProgramNameEnd(commandLine)));
  args.insert(args.begin(), program);
  return NotFromLink(args);
}

namespace {

// A relative path that stays below its folder: no root, no drive, no ":"
// and no ".." that climbs out.
bool StaysInItsFolder(const std::string &text) {
  const std::string native = path::FromDocument(text);
  bool climbs = false;
  size_t start = 0;
  // Runs one step past the last character so that the last part, which no separator follows, is
  // tested too.
  for (size_t i = 0; i <= native.size(); ++i) {
    if (i == native.size() || path::IsSeparator(native[i]) || native[i] == '/') {
      // Any part that is exactly ".." counts, even where the path would stay inside: "a/../b" is
      // refused, while "..a" is an ordinary name.
      if (native.compare(start, i - start, "..") == 0 && i - start == 2) climbs = true;
      start = i + 1;
    }
  }
  return !(path::IsRooted(native) || path::IsAbsolute(native) || native.find(':') != std::string::npos || climbs);
}

// Leaves out, among others, "?", "#", "@", "%", quotes and blanks, so an allowed server consists
// of scheme, host, port and path and stays one plain word in the registration's command.
bool IsServerCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

// The length of "scheme://host[:port]" at the start of an address.
size_t AuthorityEnd(const std::string &url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return 0;
  // The search starts behind "://", whose own slashes would otherwise end it at once. The result
  // is 0 without a scheme and the whole length when nothing follows the host.
  const size_t end = url.find_first_of("/?#", scheme + 3);
  return end == std::string::npos ? url.size() : end;
}

} // namespace

void CheckLinkLoader(const std::string &loader) {
  if (!StaysInItsFolder(loader))
    throw Exception("リンクからは、このプログラムのフォルダにあるダウンローダーしか起動できません: " + loader);
}

void CheckLinkConfig(const std::string &config) {
  bool plain = true;
  // The cast matters: where char is signed, the bytes of a UTF-8 name are negative and would pass
  // for control characters, so Japanese file names would be refused.
  for (const char c : config)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::string_view("\"%?#*<>|").find(c) != std::string_view::npos)
      plain = false;
  if (!plain || !StaysInItsFolder(config))
    throw Exception("リンクの構成ファイル名は、一時フォルダの中を指すものにしてください: " + config);
}

bool IsValidAllowedServer(const std::string &server) {
  const std::string lower = AsciiLower(server);
  // The length of the scheme part, found without regard to case, or 0 for any other scheme.
  // Lower-casing ASCII letters keeps positions the same, so the number also fits the original
  // text.
  const size_t start = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0) return false;
  const size_t hostEnd = AuthorityEnd(server);
  if (hostEnd <= start) return false; // no host
  for (size_t i = start; i < server.size(); ++i)
    if (!IsServerCharacter(server[i])) return false;
  return true;
}

// ";" and "=" divide the items of a replace list, so a key holding one could not be matched in
// CheckLinkReplace. A "%%" would come back from CollapsePercents as "%" and be another key; a
// single "%" is fine.
bool IsValidReplaceKey(const std::string &key) {
  if (key.empty() || key.find("%%") != std::string::npos) return false;
  for (const char c : key)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ';' || c == '=')
      return false;
  return true;
}

std::string CheckLinkServer(const std::string &url, const std::vector<std::string> &allowed, bool allowAny) {
  // Runs even when any server is allowed: `allowAny` lifts the list below, not the demands on the
  // address itself. With an empty list and no `allowAny`, every server is refused.
  const std::string problem = address::Problem(url);
  if (!problem.empty()) throw Exception("リンクのサーバーのアドレス " + url + " は使えません: " + problem + "。");
  if (!allowAny) {
    bool under = false;
    for (const std::string &server : allowed)
      if (address::IsUnderServer(url, server)) under = true;
    if (!under) throw Exception("リンクのサーバー " + url + " は、このパソコンで許されたサーバーではありません。");
  }
  return address::Normalise(url);
}

void CheckLinkReplace(const std::string &replace, const std::vector<std::string> &allowedKeys) {
  if (replace.empty()) return;
  if (allowedKeys.empty())
    throw Exception("リンクからは置換リスト (replace=) を指定できません: " + replace +
                    "\nリンクの登録で --allow-replace= に挙げた文字列だけが置き換えられます。");
  size_t start = 0;
  // "a=1;b=2" gives the items at 0 to 3 and 4 to 7; `start` is then 8, past the size of 7, and the
  // loop ends. Empty items, as after a closing ";", are skipped.
  while (start <= replace.size()) {
    size_t end = replace.find(';', start);
    if (end == std::string::npos) end = replace.size();
    const std::string item = replace.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    // Exactly one "=" is required, so "a" and "a=b=c" are refused whatever the keys are. The key
    // then has to equal an allowed one exactly, case included.
    bool allowed = eq != std::string::npos && item.find('=', eq + 1) == std::string::npos;
    if (allowed) {
      allowed = false;
      for (const std::string &k : allowedKeys)
        if (k == key) allowed = true;
    }
    if (!allowed)
      throw Exception("リンクの置換リストの \"" + item +
                      "\" は使えません。リンクの登録で --allow-replace= に挙げた文字列を \"文字列=値\" の形で指定してください。");
  }
}
