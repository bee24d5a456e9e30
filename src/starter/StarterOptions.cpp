#include "starter/StarterOptions.h"

#include "Utils/Util.MessageDlgU.h"
#include "base/CommandLineSplit.h"
#include "base/Path.h"
#include "base/ServerAddress.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/LinkHandler.h"
#include "platform/OsError.h"
#include "starter/StartMainU.h"

namespace {

constexpr int kDone = 0, kFailed = 1, kWrongUsage = 2;

bool StartsWith(const std::string &text, const std::string &prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// What the user asked for in a terminal goes to standard output; a program
// started without one (Windows, from Explorer) shows it in a box.
void Tell(const std::string &text) {
  if (!platform::WriteConsoleText(platform::ConsoleStream::Out, text + "\n")) TMessageDlg::ShowInfo_Ok(text);
}

void WriteWholeFile(const std::string &file, const std::string &bytes) {
  platform::File out;
  platform::CheckOS(out.Open(file, platform::File::Mode::Replace), file);
  platform::CheckOS(out.Write(bytes.data(), bytes.size()), file);
  platform::CheckOS(out.Close(), file);
}

struct TOptions {
  std::string Action; // --register, --unregister, --register-file
  std::string File;
  std::string Scheme = kDefaultLinkScheme;
  std::string Program; // --register-file's program; empty: this one
  std::vector<std::string> Allowed; // --allow= servers
  bool AllowAny = false;            // --allow-any
  std::vector<std::string> ReplaceKeys; // --allow-replace= texts
};

// The options behind argument 1; an error text when they make no sense.
std::string ReadOptions(const std::vector<std::string> &args, TOptions &options) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--register" || arg == "--unregister") {
      if (!options.Action.empty()) return "オプションは一つだけ指定してください: " + arg;
      options.Action = arg;
    } else if (StartsWith(arg, "--register-file=")) {
      if (!options.Action.empty()) return "オプションは一つだけ指定してください: " + arg;
      options.Action = "--register-file";
      options.File = arg.substr(std::string("--register-file=").size());
      if (options.File.empty()) return "--register-file= に書き出すファイルを指定してください。";
    } else if (StartsWith(arg, "--scheme=")) {
      options.Scheme = arg.substr(std::string("--scheme=").size());
    } else if (StartsWith(arg, kAllowOption)) {
      const std::string server = arg.substr(std::string(kAllowOption).size());
      if (!IsValidAllowedServer(server))
        return "--allow= にはサーバーのアドレス (http:// または https:// で始まり、英数字と . - _ ~ / : だけ) を指定してください: " +
               server;
      options.Allowed.push_back(server);
    } else if (arg == kAllowAnyOption) {
      options.AllowAny = true;
    } else if (StartsWith(arg, kAllowReplaceOption)) {
      const std::string key = arg.substr(std::string(kAllowReplaceOption).size());
      if (!IsValidReplaceKey(key))
        return "--allow-replace= には置換リストで置き換えてよい文字列 (空白、制御文字、\" \\ ; = と %% を含まないもの) "
               "を指定してください: " + key;
      options.ReplaceKeys.push_back(key);
    } else if (StartsWith(arg, "--program=")) {
      options.Program = arg.substr(std::string("--program=").size());
      if (options.Program.empty()) return "--program= にプログラムのパスを指定してください。";
    } else {
      return "不明なオプションです: " + arg;
    }
  }
  if (options.Action.empty()) return "--scheme= は --register、--unregister、--register-file= と共に指定してください。";
  if (!options.Program.empty() && options.Action != "--register-file")
    return "--program= は --register-file= と共に指定してください。";
  if (!options.Program.empty() && !path::IsAbsolute(options.Program))
    return "--program= には完全なパスを指定してください: " + options.Program;
  if (!platform::IsValidSchemeName(options.Scheme))
    return "リンクのスキーム名 \"" + options.Scheme + "\" は使えません。英字で始め、英数字と + - . だけで書いてください。";
  // The starter's own relaunches arrive with these prefixes.
  if (SameTextAscii(options.Scheme, "selfupdate") || SameTextAscii(options.Scheme, "haulrun"))
    return "リンクのスキーム名 \"" + options.Scheme + "\" はこのプログラムが自分で使います。";
  const bool registers = options.Action == "--register" || options.Action == "--register-file";
  if (registers && options.Allowed.empty() && !options.AllowAny)
    return "リンクから更新してよいサーバーを --allow=https://サーバー/パス/ で指定してください "
           "(どのサーバーでもよい場合は --allow-any。どのウェブページのリンクからでも、そのサーバーの"
           "アプリケーションがインストールされ起動されます)。";
  if (!registers && (!options.Allowed.empty() || options.AllowAny))
    return "--allow= と --allow-any は --register または --register-file= と共に指定してください。";
  if (!options.Allowed.empty() && options.AllowAny) return "--allow= と --allow-any は一緒に指定できません。";
  if (!registers && !options.ReplaceKeys.empty())
    return "--allow-replace= は --register または --register-file= と共に指定してください。";
  return {};
}

} // namespace

std::string StarterUsage(const std::string &programName) {
  const std::string p = programName;
  return "Usage: " + p + " \"SCHEME:?url=BASE&loader=DOWNLOADER&config=DOCUMENT[&replace=LIST][&appargs=ARGS]\"\n"
         "       " + p + " --register (--allow=SERVER... | --allow-any) [--allow-replace=KEY...] [--scheme=NAME]\n"
         "       " + p + " --unregister [--scheme=NAME]\n"
         "       " + p + " --register-file=FILE (--allow=SERVER... | --allow-any) [--allow-replace=KEY...]\n"
         "                [--scheme=NAME] [--program=PATH]\n"
         "       " + p + " --help | --version\n"
         "\n"
         "Brings the application up to date through the downloader, then starts it.\n"
         "The one argument is the link a shortcut or a web page gives:\n"
         "  url=BASE           the application's base address on the web server\n"
         "  loader=DOWNLOADER  the downloader's program file, relative to this program's\n"
         "                     folder (a link's must lie in it)\n"
         "  config=DOCUMENT    the configuration document's file name on the server\n"
         "  replace=LIST       placeholder substitutions FROM=TO;FROM=TO (optional)\n"
         "  appargs=ARGS       arguments put before the application's own (optional)\n"
         "Values are URL-encoded; \"+\" stands for a blank.\n"
         "\n"
         "Options:\n"
         "  --register             make this program the current user's handler of links\n"
         "                         NAME:?url=... (Windows: HKCU\\Software\\Classes\\NAME;\n"
         "                         Linux: a desktop entry made the default with xdg-mime)\n"
         "  --unregister           remove that registration, when it is this program's\n"
         "  --register-file=FILE   write the registration as a file instead: a .reg file\n"
         "                         for regedit on Windows, the desktop entry on Linux\n"
         "  --program=PATH         the program that file names (default: this one), for\n"
         "                         the folder the programs are deployed to\n"
         "  --scheme=NAME          the links' scheme (default: " + kDefaultLinkScheme + "): a letter, then\n"
         "                         letters, digits, \"+\", \"-\" and \".\"\n"
         "  --allow=SERVER         a server links may update from, as the start of their\n"
         "                         url (https://apps.example.com/sales/); repeatable, and\n"
         "                         --register needs one (or --allow-any)\n"
         "  --allow-any            links may name any server: any web page can then make\n"
         "                         this program install and start what that server holds\n"
         "  --allow-replace=KEY    a text a link's replace= may substitute (KEY=VALUE);\n"
         "                         repeatable. Without it a link with replace= is refused\n"
         "  --help                 show this text\n"
         "  --version              show the version\n"
         "\n"
         "A program started by a link runs only a downloader in this program's folder,\n"
         "from an allowed server (redirects included), keeps its document copy in the\n"
         "temporary folder, and substitutes only the texts --allow-replace= names.\n"
         "Registrations of earlier versions (the link before --from-link) are refused:\n"
         "run --register again.\n"
         "Exit codes: the downloader's last (0 the application was started, 1 stopped);\n"
         "for an option 0 done, 1 failed, 2 wrong usage. Errors show with code 7002.\n";
}

std::optional<int> RunStarterOption(const std::vector<std::string> &args, const std::string &version) {
  if (args.size() < 2 || !StartsWith(args[1], "--")) return std::nullopt;
  // A link start (or one in an older registration's layout), for the starter to take or refuse.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].find(kLinkMarker) != std::string::npos) return std::nullopt;
  const std::string program = args[0];
  const std::string name = path::FileName(program);
  if (args[1] == "--help" || args[1] == "-?") {
    Tell(StarterUsage(name));
    return kDone;
  }
  if (args[1] == "--version") {
    Tell(name + " (Haulo) " + version);
    return kDone;
  }
  TOptions options;
  const std::string wrong = ReadOptions(args, options);
  if (!wrong.empty()) {
    TMessageDlg::ShowError_Ok(wrong + "\n" + name + " --help で使い方を表示します。", kStarterErrorCode);
    return kWrongUsage;
  }
  // The registration's own arguments, the marker last: the link follows it.
  std::vector<std::string> handlerArguments;
  for (const std::string &server : options.Allowed) handlerArguments.push_back(kAllowOption + server);
  if (options.AllowAny) handlerArguments.push_back(kAllowAnyOption);
  for (const std::string &key : options.ReplaceKeys) handlerArguments.push_back(kAllowReplaceOption + key);
  handlerArguments.push_back(kLinkMarker);
  const platform::TLinkHandler handler{options.Scheme, options.Program.empty() ? program : options.Program,
                                       handlerArguments};
  try {
    if (options.Action == "--register") {
      platform::RegisterLinkHandler(handler);
      Tell(options.Scheme + ": のリンクで " + program + " を起動するように登録しました。");
    } else if (options.Action == "--unregister") {
      if (platform::UnregisterLinkHandler(handler))
        Tell(options.Scheme + ": のリンクの登録を削除しました。");
      else
        Tell(options.Scheme + ": のリンクは登録されていません。");
    } else {
      WriteWholeFile(options.File, platform::LinkHandlerFileText(handler));
      Tell(options.File + " に " + options.Scheme + ": のリンクの登録を書き出しました。");
    }
  } catch (const Exception &e) {
    TMessageDlg::ShowError_Ok(e.Message(), kStarterErrorCode);
    return kFailed;
  }
  return kDone;
}

namespace {

// "%%" read back as "%": the registration writes a "%" of its arguments so.
std::string CollapsePercents(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
  return out;
}

// One of the registration's arguments in front of the marker: noted; false
// when it is none of them.
bool TakeRegistrationOption(const std::string &arg, TStartArguments &start) {
  if (StartsWith(arg, kAllowOption)) {
    start.AllowedServers.push_back(arg.substr(std::string(kAllowOption).size()));
  } else if (arg == kAllowAnyOption) {
    start.AllowAny = true;
  } else if (StartsWith(arg, kAllowReplaceOption)) {
    start.AllowedReplaceKeys.push_back(CollapsePercents(arg.substr(std::string(kAllowReplaceOption).size())));
  } else {
    return false;
  }
  start.Options.push_back(arg);
  return true;
}

// No link start: the argument is the first one, and a marker anywhere tells
// an older registration's command.
TStartArguments NotFromLink(const std::vector<std::string> &args) {
  TStartArguments start;
  start.Program = args.empty() ? std::string() : args[0];
  start.Argument = args.size() > 1 ? args[1] : std::string();
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].find(kLinkMarker) != std::string::npos) start.OldLayout = true;
  return start;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

TStartArguments ReadStartArguments(const std::vector<std::string> &args) {
  TStartArguments start;
  start.Program = args.empty() ? std::string() : args[0];
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kLinkMarker) {
      start.FromLink = true;
      start.Argument = i + 1 < args.size() ? args[i + 1] : std::string();
      start.ExtraArguments = i + 2 < args.size();
      return start;
    }
    if (!TakeRegistrationOption(args[i], start)) break;
  }
  return NotFromLink(args);
}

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
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      start.FromLink = true;
      start.Argument = text;
      return start;
    }
    if (!TakeRegistrationOption(word, start)) break;
    i = end;
  }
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
  for (size_t i = 0; i <= native.size(); ++i) {
    if (i == native.size() || path::IsSeparator(native[i]) || native[i] == '/') {
      if (native.compare(start, i - start, "..") == 0 && i - start == 2) climbs = true;
      start = i + 1;
    }
  }
  return !(path::IsRooted(native) || path::IsAbsolute(native) || native.find(':') != std::string::npos || climbs);
}

bool IsServerCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_' || c == '~' || c == '/' || c == ':';
}

// The length of "scheme://host[:port]" at the start of an address.
size_t AuthorityEnd(const std::string &url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return 0;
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
  for (const char c : config)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || std::string_view("\"%?#*<>|").find(c) != std::string_view::npos)
      plain = false;
  if (!plain || !StaysInItsFolder(config))
    throw Exception("リンクの構成ファイル名は、一時フォルダの中を指すものにしてください: " + config);
}

bool IsValidAllowedServer(const std::string &server) {
  const std::string lower = AsciiLower(server);
  const size_t start = lower.rfind("https://", 0) == 0 ? 8 : lower.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0) return false;
  const size_t hostEnd = AuthorityEnd(server);
  if (hostEnd <= start) return false; // no host
  for (size_t i = start; i < server.size(); ++i)
    if (!IsServerCharacter(server[i])) return false;
  return true;
}

bool IsValidReplaceKey(const std::string &key) {
  if (key.empty() || key.find("%%") != std::string::npos) return false;
  for (const char c : key)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ';' || c == '=')
      return false;
  return true;
}

std::string CheckLinkServer(const std::string &url, const std::vector<std::string> &allowed, bool allowAny) {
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
  while (start <= replace.size()) {
    size_t end = replace.find(';', start);
    if (end == std::string::npos) end = replace.size();
    const std::string item = replace.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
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
