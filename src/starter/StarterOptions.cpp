/*
 * Handles the starter's command line when argument 1 is an option: shows the help or version, or
 * registers, unregisters or writes out the link handler. RunStarterOption first lets link starts
 * pass, then has ReadOptions fill a TOptions and check it as a whole, and from that builds the
 * handler's arguments, which later come back in front of each link. Nothing is registered or
 * written before all the options have passed. The result is an exit code, or no value when the
 * command line is for the starter's normal run.
 */
#include "starter/StarterOptions.h"

#include "Utils/Util.MessageDlgU.h"
#include "base/Path.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "platform/Console.h"
#include "platform/File.h"
#include "platform/LinkHandler.h"
#include "platform/WholeFile.h"
#include "platform/OsError.h"
#include "starter/LinkPolicy.h"
#include "starter/StarterError.h"

namespace {

// kWrongUsage means the options were refused before any action was tried; kFailed means the action
// itself raised an Exception.
constexpr int kDone = 0, kFailed = 1, kWrongUsage = 2;

// What the user asked for in a terminal goes to standard output; a program
// started without one (Windows, from Explorer) shows it in a box.
void Tell(const std::string &text) {
  if (!platform::WriteConsoleText(platform::ConsoleStream::Out, text + "\n")) TMessageDlg::ShowInfo_Ok(text);
}

// Collects the options in whatever order they come. Rules that concern several of them are checked
// after the last one is read, so an empty Action or Program means "not given" until then.
struct TOptions {
  std::string Action; // --register, --unregister, --register-file
  std::string File;
  // Applies to --unregister as well: without --scheme= it looks for a registration under the
  // default name.
  std::string Scheme = kDefaultLinkScheme;
  std::string Program; // --register-file's program; empty: this one
  std::vector<std::string> Allowed; // --allow= servers
  bool AllowAny = false;            // --allow-any
  std::vector<std::string> ReplaceKeys; // --allow-replace= texts
};

// The options behind argument 1; an error text when they make no sense.
std::string ReadOptions(const std::vector<std::string> &args, TOptions &options) {
  // Starts behind the program file in args[0].
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--register" || arg == "--unregister") {
      // One action per call: a second one is refused, even the same one repeated.
      if (!options.Action.empty()) return "オプションは一つだけ指定してください: " + arg;
      options.Action = arg;
    } else if (arg.starts_with("--register-file=")) {
      if (!options.Action.empty()) return "オプションは一つだけ指定してください: " + arg;
      options.Action = "--register-file";
      options.File = arg.substr(std::string("--register-file=").size());
      // Refused here, because the empty name would otherwise first show as a failed write.
      if (options.File.empty()) return "--register-file= に書き出すファイルを指定してください。";
    } else if (arg.starts_with("--scheme=")) {
      // A repeated --scheme= replaces the earlier one. The name is checked after the loop,
      // together with the default.
      options.Scheme = arg.substr(std::string("--scheme=").size());
    } else if (arg.starts_with(kAllowOption)) {
      // The option's text ends in "=", so "--allow-any" and "--allow-replace=" do not match it and
      // the order of these branches does not matter.
      const std::string server = arg.substr(std::string(kAllowOption).size());
      if (!IsValidAllowedServer(server))
        return "--allow= にはサーバーのアドレス (http:// または https:// で始まり、英数字と . - _ ~ / : だけ) を指定してください: " +
               server;
      // Repeats add up, in the order given, and this order is kept in the registered command.
      options.Allowed.push_back(server);
    } else if (arg == kAllowAnyOption) {
      options.AllowAny = true;
    } else if (arg.starts_with(kAllowReplaceOption)) {
      const std::string key = arg.substr(std::string(kAllowReplaceOption).size());
      if (!IsValidReplaceKey(key))
        return "--allow-replace= には置換リストで置き換えてよい文字列 (空白、制御文字、\" \\ ; = と %% を含まないもの) "
               "を指定してください: " + key;
      options.ReplaceKeys.push_back(key);
    } else if (arg.starts_with("--program=")) {
      options.Program = arg.substr(std::string("--program=").size());
      // An empty path has to be refused while reading, since an empty Program later stands for
      // this program.
      if (options.Program.empty()) return "--program= にプログラムのパスを指定してください。";
    } else {
      return "不明なオプションです: " + arg;
    }
  }
  // Argument 1 was an option, so without an action just accompanying options such as --scheme= or
  // --allow= were given.
  if (options.Action.empty()) return "--scheme= は --register、--unregister、--register-file= と共に指定してください。";
  if (!options.Program.empty() && options.Action != "--register-file")
    return "--program= は --register-file= と共に指定してください。";
  // The path is written into a file that may be used from another folder, or on another computer,
  // where a relative one would have nothing to start from.
  if (!options.Program.empty() && !path::IsAbsolute(options.Program))
    return "--program= には完全なパスを指定してください: " + options.Program;
  if (!platform::IsValidSchemeName(options.Scheme))
    return "リンクのスキーム名 \"" + options.Scheme + "\" は使えません。英字で始め、英数字と + - . だけで書いてください。";
  // The starter's own relaunches arrive with these prefixes.
  if (SameTextAscii(options.Scheme, "selfupdate") || SameTextAscii(options.Scheme, "haulrun"))
    return "リンクのスキーム名 \"" + options.Scheme + "\" はこのプログラムが自分で使います。";
  // Both of these actions produce a command that links will run, so both need the rules for links;
  // --unregister takes none.
  const bool registers = options.Action == "--register" || options.Action == "--register-file";
  // There is no silent default: a registration either names its servers or states openly that any
  // server will do.
  if (registers && options.Allowed.empty() && !options.AllowAny)
    return "リンクから更新してよいサーバーを --allow=https://サーバー/パス/ で指定してください "
           "(どのサーバーでもよい場合は --allow-any。どのウェブページのリンクからでも、そのサーバーの"
           "アプリケーションがインストールされ起動されます)。";
  // From here on the action is --unregister whenever registers is false, and rules for links would
  // have no effect on it.
  if (!registers && (!options.Allowed.empty() || options.AllowAny))
    return "--allow= と --allow-any は --register または --register-file= と共に指定してください。";
  // The check above accepts either one, so having both must be caught separately: a list of
  // servers would mean nothing beside "any".
  if (!options.Allowed.empty() && options.AllowAny) return "--allow= と --allow-any は一緒に指定できません。";
  if (!registers && !options.ReplaceKeys.empty())
    return "--allow-replace= は --register または --register-file= と共に指定してください。";
  // The empty text tells RunStarterOption that the options can be used as they stand.
  return {};
}

} // namespace

// The program's name is passed in, so the lines show the name the file really has. The options and
// exit codes described here must be kept in step with ReadOptions and RunStarterOption by hand.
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

// Gives no value when there is no argument, when argument 1 does not begin with "--", or when the
// marker's text occurs anywhere behind the program, even inside a longer argument. The marker is
// looked for before any option is acted on, so a link's text cannot set off a registration.
std::optional<int> RunStarterOption(const std::vector<std::string> &args, const std::string &version) {
  if (args.size() < 2 || !args[1].starts_with("--")) return std::nullopt;
  // A link start (or one in an older registration's layout), for the starter to take or refuse.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].find(kLinkMarker) != std::string::npos) return std::nullopt;
  const std::string program = args[0];
  const std::string name = path::FileName(program);
  // Help and version count just as argument 1, and whatever follows them is ignored. Behind
  // another option they reach ReadOptions, which refuses them as unknown.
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
    // Shown in the error box and not through Tell, with the hint to --help added to whichever text
    // ReadOptions gave.
    TMessageDlg::ShowError_Ok(wrong + "\n" + name + " --help で使い方を表示します。", kStarterErrorCode);
    return kWrongUsage;
  }
  // The registration's own arguments, the marker last: the link follows it.
  std::vector<std::string> handlerArguments;
  // Builds the command anew from the checked values. "--register --allow=A --allow=B
  // --allow-replace=K" gives "--allow=A", "--allow=B", "--allow-replace=K" and "--from-link". For
  // --unregister the lists are empty and the marker stands alone.
  for (const std::string &server : options.Allowed) handlerArguments.push_back(kAllowOption + server);
  if (options.AllowAny) handlerArguments.push_back(kAllowAnyOption);
  for (const std::string &key : options.ReplaceKeys) handlerArguments.push_back(kAllowReplaceOption + key);
  handlerArguments.push_back(kLinkMarker);
  // ReadOptions accepts --program= with --register-file= alone, so --register and --unregister
  // concern the running program's own file.
  const platform::TLinkHandler handler{options.Scheme, options.Program.empty() ? program : options.Program,
                                       handlerArguments};
  try {
    if (options.Action == "--register") {
      platform::RegisterLinkHandler(handler);
      Tell(options.Scheme + ": のリンクで " + program + " を起動するように登録しました。");
    } else if (options.Action == "--unregister") {
      // Finding nothing to remove is not a failure: the user is told so and the exit code is still
      // 0.
      if (platform::UnregisterLinkHandler(handler))
        Tell(options.Scheme + ": のリンクの登録を削除しました。");
      else
        Tell(options.Scheme + ": のリンクは登録されていません。");
    } else {
      // Just --register-file is left here, as ReadOptions refuses an empty action. The
      // registration is written as text and this user's own handler is not changed.
      platform::WriteWholeFile(options.File, platform::LinkHandlerFileText(handler));
      Tell(options.File + " に " + options.Scheme + ": のリンクの登録を書き出しました。");
    }
  } catch (const Exception &e) {
    // A failed registration, removal or write ends here, with the text the Exception carries.
    TMessageDlg::ShowError_Ok(e.Message(), kStarterErrorCode);
    return kFailed;
  }
  return kDone;
}
