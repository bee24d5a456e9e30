#include "starter/StarterOptions.h"

#include "Utils/Util.MessageDlgU.h"
#include "base/Path.h"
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
    } else if (arg == "--allow-any") {
      options.AllowAny = true;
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
  return {};
}

} // namespace

std::string StarterUsage(const std::string &programName) {
  const std::string p = programName;
  return "Usage: " + p + " \"SCHEME:?url=BASE&loader=DOWNLOADER&config=DOCUMENT[&replace=LIST][&appargs=ARGS]\"\n"
         "       " + p + " --register (--allow=SERVER... | --allow-any) [--scheme=NAME]\n"
         "       " + p + " --unregister [--scheme=NAME]\n"
         "       " + p + " --register-file=FILE (--allow=SERVER... | --allow-any) [--scheme=NAME] [--program=PATH]\n"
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
         "  --help                 show this text\n"
         "  --version              show the version\n"
         "\n"
         "A program started by a link runs only a downloader in this program's folder,\n"
         "from an allowed server, and keeps its document copy in the temporary folder.\n"
         "Exit codes: the downloader's last (0 the application was started, 1 stopped);\n"
         "for an option 0 done, 1 failed, 2 wrong usage. Errors show with code 7002.\n";
}

std::optional<int> RunStarterOption(const std::vector<std::string> &args, const std::string &version) {
  if (args.size() < 2 || !StartsWith(args[1], "--")) return std::nullopt;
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
  std::vector<std::string> handlerArguments{kLinkMarker};
  for (const std::string &server : options.Allowed) handlerArguments.push_back(kAllowOption + server);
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

bool StartedFromLink(const std::vector<std::string> &args) {
  for (size_t i = 2; i < args.size(); ++i)
    if (args[i] == kLinkMarker) return true;
  return false;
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
  if (!StaysInItsFolder(config))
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

std::vector<std::string> LinkAllowedServers(const std::vector<std::string> &args) {
  std::vector<std::string> out;
  if (!StartedFromLink(args)) return out;
  for (size_t i = 2; i < args.size(); ++i)
    if (StartsWith(args[i], kAllowOption)) out.push_back(args[i].substr(std::string(kAllowOption).size()));
  return out;
}

void CheckLinkServer(const std::string &url, const std::vector<std::string> &allowed) {
  if (allowed.empty()) return;
  const size_t urlAuthority = AuthorityEnd(url);
  for (const std::string &server : allowed) {
    // Scheme, host and port: the same text, letter case aside.
    const size_t authority = AuthorityEnd(server);
    if (authority == 0 || authority != urlAuthority) continue;
    if (AsciiLower(url.substr(0, authority)) != AsciiLower(server.substr(0, authority))) continue;
    // The allowed path begins the address's path and ends where one of its
    // segments ends: "/app" allows "/app/x", not "/application".
    const std::string pathPart = server.substr(authority);
    if (url.compare(authority, pathPart.size(), pathPart) != 0) continue;
    if (pathPart.empty() || pathPart.back() == '/') return;
    const size_t after = authority + pathPart.size();
    const char next = after < url.size() ? url[after] : '\0';
    if (next == '\0' || next == '/' || next == '?' || next == '#') return;
  }
  throw Exception("リンクのサーバー " + url + " は、このパソコンで許されたサーバーではありません。");
}
