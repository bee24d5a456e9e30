// The starter's options and what a link may ask of it: the downloader a
// link names must lie in the starter's folder, a shortcut's may lie anywhere;
// --register-file writes the registration a user's --register makes.
#include "starter/LinkPolicy.h"
#include "starter/StarterOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "platform/LinkHandler.h"
#include "platform/PathRules.h"
#include "starter/StartMainU.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/ProgramProbe.h"
#include "support/StarterSandbox.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// These three are initialised in the order they stand, so the suffix must stay first: both names
// below are built from it. Without a suffix the names are lower case; with one such as ".exe" they
// become "Haulgate.exe" and "Haulkit.exe".
const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kStarterName = (kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix;
const std::string kLoaderName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;

// The table has no switch for the platform, so both kinds of slash and the drive forms must be
// judged alike wherever the test runs. What counts is where the path ends up: "bin\..\..\x.exe"
// goes down one folder and up two, which leaves it one above the start. "..haulkit" passes because
// its dots are part of a file name, not a segment of their own.
TEST(StarterOptions, ALinksDownloaderStaysInTheStartersFolder) {
  struct Case {
    const char *loader;
    bool allowed;
  };
  const Case cases[] = {
      {"Haulkit.exe", true},
      {"haulkit", true},
      {"bin\\Haulkit.exe", true},
      {"bin/haulkit", true},
      {"..haulkit", true},
      {"..\\Haulkit.exe", false},
      {"../haulkit", false},
      {"bin\\..\\..\\x.exe", false},
      {"bin/../../x", false},
      {"..", false},
      {"C:\\Windows\\System32\\cmd.exe", false},
      {"C:cmd.exe", false},
      {"\\\\attacker\\share\\payload.exe", false},
      {"\\Windows\\System32\\cmd.exe", false},
      {"/bin/sh", false},
      {"/usr/bin/xterm", false},
  };
  for (const Case &c : cases) {
    if (c.allowed)
      EXPECT_NO_THROW(CheckLinkLoader(c.loader)) << c.loader;
    else
      EXPECT_THROW(CheckLinkLoader(c.loader), Exception) << c.loader;
  }
}

TEST(StarterOptions, ALinkUpdatesOnlyFromAnAllowedServer) {
  // Each entry shows another form of permission. The first ends in a slash and covers what lies
  // below it. The second has a port and no closing slash, so it matches "/app", "/app/" and
  // "/app?x" but not "/application". The third names no path and so covers the whole host, yet not
  // a longer host name that merely begins with the same letters.
  const std::vector<std::string> allowed = {"https://apps.example.com/sales/", "http://Intranet:8080/app",
                                            "https://cdn.example.com"};
  // For the dot segments, the path is resolved first and compared afterwards.
  // "/sales/crm/../../other/" loses "crm", then "sales", and is compared as "/other/", which is
  // outside "/sales/"; "/sales/./crm/../" comes out as "/sales/" and passes.
  struct Case {
    const char *url;
    bool allowed;
  } cases[] = {
      {"https://apps.example.com/sales/", true},
      {"https://apps.example.com/sales/crm/", true},
      {"HTTPS://APPS.example.com/sales/x", true}, // scheme and host without regard to case
      {"https://apps.example.com/Sales/", false},  // the path with it
      {"https://apps.example.com/", false},
      {"https://apps.example.com/salesX/", false},
      {"http://apps.example.com/sales/", false},   // another scheme
      {"https://apps.example.com:8443/sales/", false},
      {"https://apps.example.com.evil.example/sales/", false},
      {"https://apps.example.com@evil.example/sales/", false},
      {"https://evil.example/?https://apps.example.com/sales/", false},
      {"http://intranet:8080/app", true},
      {"http://intranet:8080/app/", true},
      {"http://intranet:8080/app?x", true},
      {"http://intranet:8080/application", false},
      {"http://intranet/app", false},
      {"https://cdn.example.com/any/thing", true},
      {"https://cdn.example.com", true},
      {"https://cdn.example.community/", false},
      {"", false},
      {"apps.example.com/sales/", false},
      // Dot segments are compared as the server resolves them.
      {"https://apps.example.com/sales/../other/", false},
      {"https://apps.example.com/sales/./crm/../", true},
      {"https://apps.example.com/sales/crm/../../other/", false},
      {"http://intranet:8080/app/../application", false},
      {"https://apps.example.com/sales/..", false},
      // Encoded dots, slashes and backslashes never reach the server.
      {"https://apps.example.com/sales/%2e%2e/other/", false},
      {"https://apps.example.com/sales/%2E%2E/other/", false},
      {"https://apps.example.com/sales/.%2e/other/", false},
      {"https://apps.example.com/sales/..%2fother/", false},
      {"https://apps.example.com/sales/..%5Cother/", false},
      {"https://apps.example.com/sales/x?a=%2e%2e%2f", true}, // the query is no path
      // Backslashes, blanks and control characters are no part of an address.
      {"https://apps.example.com/sales/..\\other/", false},
      {"https://apps.example.com\\@evil.example/sales/", false},
      {"https://apps.example.com/sales/ https://evil.example/", false},
      {"https://apps.example.com/sales/\nhttps://evil.example/", false},
      {"https://apps.example.com/sales/\t", false},
      {"https://apps.example.com/sales/\"x\"", false},
      {"https://apps.example.com/sales/%zz", false},
  };
  // The last argument is false throughout, so the list alone decides whether a well-formed address
  // passes.
  for (const Case &c : cases) {
    if (c.allowed)
      EXPECT_NO_THROW(CheckLinkServer(c.url, allowed, false)) << c.url;
    else
      EXPECT_THROW(CheckLinkServer(c.url, allowed, false), Exception) << c.url;
  }
  // What is asked is the address as the check saw it.
  EXPECT_EQ(CheckLinkServer("HTTPS://Apps.Example.com/sales/./crm/../x/", allowed, false),
            "https://apps.example.com/sales/x/");
  // A registration that allows any server checks the address alone.
  EXPECT_NO_THROW(CheckLinkServer("https://anything.example/", {}, true));
  // Allowing any server does not lift the check of the form: the blank in front of the "x" is
  // enough for a refusal.
  EXPECT_THROW(CheckLinkServer("https://anything.example/ x", {}, true), Exception);
  // None allowed: none passes.
  EXPECT_THROW(CheckLinkServer("https://apps.example.com/sales/", {}, false), Exception);
}

// A list is made of items parted by ";", each a key, one "=" and a value that may be empty. One
// bad item refuses the whole list, as in "%APPDIR%=a;StartApp=x", where the first item alone would
// pass.
TEST(StarterOptions, ALinksSubstitutionListHoldsOnlyTheTextsTheRegistrationNames) {
  // No names: no list at all.
  EXPECT_NO_THROW(CheckLinkReplace("", {}));
  // With no keys named, a text is refused even if it sets nothing: ";" fails here, although an
  // empty item is harmless in a list checked against keys.
  for (const char *replace : {"X=1", "StartApp=/bin/sh", "%ZOVPRG%=C:\\Windows", ";", "x"})
    EXPECT_THROW(CheckLinkReplace(replace, {}), Exception) << replace;
  // The second key shows that a text to replace needs no percent signs around it.
  const std::vector<std::string> keys = {"%APPDIR%", "{lang}"};
  struct Case {
    const char *replace;
    bool allowed;
  } cases[] = {
      {"%APPDIR%=D:\\Apps", true},
      {"%APPDIR%=D:\\Apps;{lang}=ja", true},
      {"{lang}=ja;", true}, // an empty item is nothing
      {"%APPDIR%=", true},
      {"%APPDIR%=a;StartApp=x", false},
      {"%appdir%=x", false}, // the text as named, letter case too
      {"%APPDIR%=a=b", false}, // the reader would skip it; it is refused
      {"%APPDIR%", false},
      {"=x", false},
      {" %APPDIR%=x", false},
  };
  for (const Case &c : cases) {
    if (c.allowed)
      EXPECT_NO_THROW(CheckLinkReplace(c.replace, keys)) << c.replace;
    else
      EXPECT_THROW(CheckLinkReplace(c.replace, keys), Exception) << c.replace;
  }
  // A key may be written in other scripts and may hold a colon; percent signs are accepted singly.
  for (const char *key : {"%APPDIR%", "{lang}", "X", "アプリ", "a:b"}) EXPECT_TRUE(IsValidReplaceKey(key)) << key;
  // ";" and "=" part the items of a list and so cannot be in a key. A doubled percent sign is
  // refused because the start's arguments read "%%" as "%", so such a key would not come back as
  // it was given.
  for (const char *key : {"", "a b", "a\"b", "a\\b", "a;b", "a=b", "%%A%%", "a\tb"})
    EXPECT_FALSE(IsValidReplaceKey(key)) << key;
}

// The name may lead into a subfolder but not out of the folder.
TEST(StarterOptions, ALinksDocumentStaysInTheTemporaryFolder) {
  EXPECT_NO_THROW(CheckLinkConfig("app.xml"));
  EXPECT_NO_THROW(CheckLinkConfig("sub/app.xml"));
  // Quotes around an absolute path do not hide it, "C:x" is refused though it has no slash, and
  // "%2e%2e" is refused in its encoded form. Query and fragment marks, a line break and a wildcard
  // are refused as well.
  for (const char *bad : {"..\\..\\Start Menu\\Programs\\Startup\\x.bat", "../x.xml", "/etc/x.xml", "C:\\x.xml", "C:x",
                          "\"/abs/x.xml\"", "\"C:\\x.xml\"", "%2e%2e/x.xml", "app.xml?x=1", "app.xml#x", "a\nb.xml", "*.xml"})
    EXPECT_THROW(CheckLinkConfig(bad), Exception) << bad;
}

TEST(StarterOptions, OnlyTheMarkerBehindTheRegistrationsArgumentsTellsALinkStart) {
  // The first element is the program itself. Behind it come the registration's options, then the
  // marker, then exactly one argument, which is the link even if it contains text that looks like
  // an option.
  const TStartArguments link =
      ReadStartArguments({"haulgate", "--allow=https://a/", "--allow=http://b", "--allow-replace=%%K%%", "--from-link",
                          "haulo:?url=a --allow=x"});
  EXPECT_TRUE(link.FromLink);
  EXPECT_FALSE(link.OldLayout);
  EXPECT_EQ(link.Argument, "haulo:?url=a --allow=x");
  EXPECT_EQ(link.AllowedServers, (std::vector<std::string>{"https://a/", "http://b"}));
  EXPECT_EQ(link.AllowedReplaceKeys, (std::vector<std::string>{"%K%"})) << "\"%%\" reads as \"%\"";
  // Options keeps the arguments as they were written, so "%%K%%" still has its doubled signs here,
  // while AllowedReplaceKeys holds the "%K%" read from it. The marker and the link are in neither
  // list.
  EXPECT_EQ(link.Options, (std::vector<std::string>{"--allow=https://a/", "--allow=http://b", "--allow-replace=%%K%%"}));
  EXPECT_FALSE(link.AllowAny);
  EXPECT_TRUE(ReadStartArguments({"haulgate", "--allow-any", "--from-link", "haulo:?x"}).AllowAny);
  // Two arguments behind the marker are reported by a flag of their own.
  EXPECT_TRUE(ReadStartArguments({"haulgate", "--allow-any", "--from-link", "a", "b"}).ExtraArguments);

  // A shortcut: no marker anywhere.
  const TStartArguments shortcut = ReadStartArguments({"haulgate", "haulo:?url=a", "ignored"});
  EXPECT_FALSE(shortcut.FromLink);
  EXPECT_FALSE(shortcut.OldLayout);
  // The first argument is taken and the one after it is left out.
  EXPECT_EQ(shortcut.Argument, "haulo:?url=a");
  // The marker behind the link, or inside an argument (where a link's quote
  // put it), is an older registration's command.
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"haulgate", "haulo:?url=a", "--from-link"},
           {"haulgate", "haulo:?url=a", "--from-link", "--allow=https://a/"},
           {"haulgate", "haulo:?url=a\" --from-link --allow=https://a/"},
           {"haulgate", "--from-link=x"},
           {"haulgate", "--allow=https://a/", "haulo:?x", "--from-link", "haulo:?y"},
       }) {
    // The last case ends in the marker and one argument, just like a proper link start, but a link
    // stands among the options in front of it. That alone makes it the old layout. "--from-link=x"
    // counts too, since the marker's text is looked for inside arguments.
    const TStartArguments old = ReadStartArguments(args);
    EXPECT_FALSE(old.FromLink) << args[1];
    EXPECT_TRUE(old.OldLayout) << args[1];
  }
}

// The Windows command line as the registration writes it, with the link in
// the place of "%1" as the shell puts it there, read back: whatever the link
// holds is the link, and the registration's servers stay the only ones.
TEST(StarterOptions, TheRegisteredWindowsCommandTakesEverythingBehindTheMarkerAsTheLink) {
  // The blank in the path matters: it makes the quotes around the program in the command
  // necessary.
  const std::string program = "C:\\Program Files\\Haulo\\Haulgate.exe";
  // The marker is handed over as the last argument, so that the command has nothing but the link's
  // place behind it.
  const std::string command = platform::WindowsOpenCommand(
      {"haulo", program, {"--allow=https://apps.example.com/sales/", "--allow-replace=%LANG%", kLinkMarker}});
  EXPECT_EQ(command, "\"" + program +
                         "\" --allow=https://apps.example.com/sales/ --allow-replace=%%LANG%% --from-link \"%1\"");
  // Several of these would break out of the quotes if the line were split by the usual Windows
  // rules: a quote ends the argument early, and a backslash at the end would join with the closing
  // quote. The empty link and the lone quote are the smallest cases.
  const std::string links[] = {
      "haulo:?url=https://apps.example.com/sales/&loader=Haulkit.exe&config=app.xml",
      "haulo:?url=http://evil.example/&loader=Haulkit.exe&config=app.xml\" --allow=http://evil.example/",
      "haulo:?url=http://evil.example/\" --allow-any \"",
      "haulo:?url=x\" \"--from-link\" \"--allow=http://evil.example/",
      "haulo:?url=x\\\" --allow=http://evil.example/ \\",
      "haulo:?url=x\"",
      "\"",
      "",
      "haulo:?a=b c\td",
      "haulo:?url=%22%20--allow=http://evil.example/",
  };
  for (const std::string &link : links) {
    std::string line = command;
    // The search finds the link's place because the doubled "%%LANG%%" in front contains no "%1".
    // The 2 is the length of "%1".
    line.replace(line.find("%1"), 2, link);
    const TStartArguments start = ReadStartCommandLine(program, line);
    EXPECT_TRUE(start.FromLink) << line;
    EXPECT_FALSE(start.OldLayout) << line;
    // The link must come back character for character, without the pair of quotes the command puts
    // around it. For the link that is a single quote, the line ends in three quotes and the
    // argument is the middle one.
    EXPECT_EQ(start.Argument, link) << line;
    EXPECT_EQ(start.AllowedServers, (std::vector<std::string>{"https://apps.example.com/sales/"})) << line;
    EXPECT_FALSE(start.AllowAny) << line;
    // The shell turned "%%" into "%"; had it not, the key would read the same.
    EXPECT_EQ(start.AllowedReplaceKeys, (std::vector<std::string>{"%LANG%"})) << line;
  }
  // As Windows leaves the percent signs.
  EXPECT_EQ(ReadStartCommandLine(program, command).AllowedReplaceKeys, (std::vector<std::string>{"%LANG%"}));

  // The command of an older registration: the link first, the marker behind
  // it, where a link's quote can move it or add servers.
  for (const std::string &link : {std::string("haulo:?url=a"), std::string("haulo:?url=a\" --allow=http://evil/")}) {
    // The two forms differ in what follows the marker: a server option in one, nothing in the
    // other.
    for (const std::string &old :
         {"\"" + program + "\" \"" + link + "\" --from-link --allow=https://apps.example.com/sales/",
          "\"" + program + "\" \"" + link + "\" --from-link"}) {
      // The link without a quote gives the old layout as well, so it is the marker's place that
      // decides and not what the link holds.
      const TStartArguments start = ReadStartCommandLine(program, old);
      EXPECT_FALSE(start.FromLink) << old;
      EXPECT_TRUE(start.OldLayout) << old;
    }
  }
  // A shortcut's command line: the link is its first argument.
  const TStartArguments shortcut = ReadStartCommandLine(program, "\"" + program + "\" \"haulo:?url=a b\" more");
  EXPECT_FALSE(shortcut.FromLink);
  EXPECT_FALSE(shortcut.OldLayout);
  // The quotes keep the blank inside the link, and "more" is not added to it.
  EXPECT_EQ(shortcut.Argument, "haulo:?url=a b");
}

// Runs the starter in-process against a prepared set of folders. SetUp lays out a downloader
// beside the starter, an application and a document named app.xml, the name the links below give
// as their config; Run then starts with a given argument list, and the tests read from the probe
// which programs were started.
class StarterLinkStart : public StarterSandbox {
protected:
  void SetUp() override {
    // The base class goes first, as the lines below write into its folders.
    StarterSandbox::SetUp();
    // The programs are files of plain text. The tests judge a start by what the probe recorded,
    // not by what a program did.
    testenv::WriteFile(inst / kLoaderName, "downloader");
    testenv::WriteFile(app / ("Sample" + kSuffix), "application");
    ConfigDocument doc;
    doc.Set("StartApp", "Sample" + kSuffix).Set("AppFolder", PathUtf8(app));
    testenv::WriteFile(tmp / "app.xml", doc.Xml());
  }

  // Each call makes a new TStartMain, so one test can make several starts. The first argument has
  // to be the starter's own path.
  uint32_t Run(const std::vector<std::string> &args) {
    TStartMain main(args);
    main.Start();
    return main.ExitCode();
  }
  std::string Starter() const { return PathUtf8(inst / kStarterName); }

  // Its list of starts grows over all runs within one test, so later checks must count on from the
  // earlier ones.
  ProgramProbe programs;
};

TEST_F(StarterLinkStart, ALinkNamingADownloaderOutsideTheFolderRunsNothingAndSays7002) {
  const std::string outside = PathUtf8(root.Path() / "elsewhere" / kLoaderName);
  // The test has two halves. With a child's result at hand it checks the error output and returns;
  // otherwise it goes on to the runs below, which produce that output.
  if (const auto child = InChild()) {
    // The child's folders are its own: the message names each loader as the link gave it.
    const std::string message = "リンクからは、このプログラムのフォルダにあるダウンローダーしか起動できません: ";
    EXPECT_NE(child->err.find(message + (kSuffix.empty() ? "../" : "..\\") + kLoaderName + "\n\n[Haulo] エラーコード：7002"),
              std::string::npos)
        << child->err;
    // Just the end of the absolute path is compared, because the folder in front of it differs
    // between the two processes.
    EXPECT_NE(child->err.find(PathUtf8(fs::path("elsewhere") / kLoaderName) + "\n\n[Haulo] エラーコード：7002"),
              std::string::npos)
        << child->err;
    // The first and the last place of the message differ only if it occurs at least twice.
    EXPECT_NE(child->err.find(message), child->err.rfind(message)) << "one box for each link";
    return;
  }
  for (const std::string &loader : {outside, std::string(kSuffix.empty() ? "../" : "..\\") + kLoaderName}) {
    const std::string link = "haulo:?url=http://srv/app/&loader=" + loader + "&config=app.xml";
    // A refused link still ends with 0, so the exit code cannot show the refusal; the message and
    // the empty list of starts do. "--allow-any" keeps the server from being the reason for it.
    EXPECT_EQ(Run({Starter(), "--allow-any", "--from-link", link}), 0u);
  }
  // The text behind "<<" is evaluated only when the check fails, which means the list has an
  // element, so front() is not called on an empty list.
  EXPECT_TRUE(programs.starts.empty()) << programs.starts.front().file;
}

TEST_F(StarterLinkStart, ALinkRunsTheDownloaderBesideTheStarterAndAShortcutAnyDownloader) {
  const std::string link = "haulo:?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml";
  EXPECT_EQ(Run({Starter(), "--allow-any", "--from-link", link}), 0u);
  // ASSERT stops the test here, since the next line reads an element. One run makes two starts,
  // and the downloader is the first of them.
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[0].file, PathUtf8(inst / kLoaderName));

  // A shortcut (no marker) keeps the starter's rule: an absolute loader as it stands.
  const std::string elsewhere = PathUtf8(root.Path() / "elsewhere" / kLoaderName);
  EXPECT_EQ(Run({Starter(), "haulo:?url=http://srv/app/&loader=" + elsewhere + "&config=app.xml"}), 0u);
  ASSERT_EQ(programs.starts.size(), 4u);
  // Indexes 0 and 1 belong to the link's run, so 2 is the first start of the shortcut's run.
  EXPECT_EQ(programs.starts[2].file, elsewhere);
}

// No value means the arguments are no request to the options and a normal start may follow; a
// value is the exit code to end with.
TEST(StarterOptionsRun, ALinkArgumentIsNoOption) {
  EXPECT_FALSE(RunStarterOption({"haulgate", "haulo:?url=a&loader=b&config=c"}, "1.0").has_value());
  EXPECT_FALSE(RunStarterOption({"haulgate"}, "1.0").has_value());
  // A single dash does not make an option.
  EXPECT_FALSE(RunStarterOption({"haulgate", "-x"}, "1.0").has_value());
  // The registered command's start: its own options in front, then the link.
  EXPECT_FALSE(RunStarterOption({"haulgate", "--allow=https://a/", "--from-link", "haulo:?url=a"}, "1.0").has_value());
  // Behind the marker "--help" is the link's text. Were it taken as an option, a link could choose
  // what the starter does.
  EXPECT_FALSE(RunStarterOption({"haulgate", "--allow-any", "--from-link", "--help"}, "1.0").has_value());
}

TEST(StarterOptionsRun, WrongUsageEndsWith2AndSaysWhat) {
  // The child runs the wrong calls below and this half looks for their messages, in whatever order
  // they were written.
  if (const auto child = InChild()) {
    for (const char *text : {"不明なオプションです: --frobnicate", "リンクのスキーム名 \"ha ulo\" は使えません",
                             "リンクのスキーム名 \"selfupdate\" はこのプログラムが自分で使います",
                             "オプションは一つだけ指定してください: --unregister", "--help で使い方を表示します",
                             "--program= は --register-file= と共に指定してください。",
                             "--program= には完全なパスを指定してください: haulgate",
                             "リンクから更新してよいサーバーを --allow=https://サーバー/パス/ で指定してください",
                             "--allow= にはサーバーのアドレス", "--allow= と --allow-any は一緒に指定できません。",
                             "--allow= と --allow-any は --register または --register-file= と共に指定してください。",
                             "--allow-replace= には置換リストで置き換えてよい文字列",
                             "--allow-replace= は --register または --register-file= と共に指定してください。"})
      EXPECT_NE(child->err.find(text), std::string::npos) << text << "\n" << child->err;
    return;
  }
  // Each list breaks one rule: an option without the one it belongs to, two that exclude each
  // other, or a value that cannot be used. "--register" alone is wrong because it names neither
  // servers nor "--allow-any". "%%X%%" is refused because a key is given here with single signs;
  // the doubling is done when the command is written.
  const std::vector<std::vector<std::string>> wrong = {
      {"haulgate", "--frobnicate"},
      {"haulgate", "--register", "--scheme=ha ulo"},
      {"haulgate", "--register", "--scheme=selfupdate"},
      {"haulgate", "--register", "--unregister"},
      {"haulgate", "--scheme=haulo"},
      {"haulgate", "--register", "--program=/opt/haulo/haulgate"},
      {"haulgate", "--register-file=x.reg", "--program=haulgate", "--allow-any"},
      {"haulgate", "--register"},
      {"haulgate", "--register-file=x.reg", "--allow=ftp://srv/"},
      {"haulgate", "--register", "--allow=https://srv/a b"},
      {"haulgate", "--register", "--allow=https://"},
      {"haulgate", "--register", "--allow=https://srv/", "--allow-any"},
      {"haulgate", "--unregister", "--allow=https://srv/"},
      {"haulgate", "--register", "--allow=https://srv/", "--allow-replace=a b"},
      {"haulgate", "--register", "--allow=https://srv/", "--allow-replace=%%X%%"},
      {"haulgate", "--register", "--allow=https://srv/", "--allow-replace="},
      {"haulgate", "--unregister", "--allow-replace=X"},
  };
  // The second argument labels a failure, though several lists share the same one.
  for (const auto &args : wrong) EXPECT_EQ(RunStarterOption(args, "1.0"), std::optional<int>(2)) << args[1];
}

TEST(StarterOptionsRun, RegisterFileWritesTheRegistrationOfTheSchemeForThisProgram) {
  testenv::TempDir dir;
  // The first argument is the path that ends up in the registration when no "--program=" is given.
  const std::string program = PathUtf8(dir.Path() / kStarterName);
  const fs::path file = dir.Path() / "links.reg";
  // The two servers are given with the text to replace between them, so the expected order shows
  // that the options are grouped by kind and keep their order within it.
  EXPECT_EQ(RunStarterOption({program, "--register-file=" + PathUtf8(file), "--scheme=web+haulo",
                              "--allow=https://apps.example.com/sales/", "--allow-replace=%LANG%",
                              "--allow=http://intranet:8080"},
                             "1.0"),
            std::optional<int>(0));
  // The servers, then the texts to replace, then the marker; the link last.
  EXPECT_EQ(testenv::ReadFile(file),
            platform::LinkHandlerFileText({"web+haulo", program,
                                           {"--allow=https://apps.example.com/sales/", "--allow=http://intranet:8080",
                                            "--allow-replace=%LANG%", kLinkMarker}}));

  // For the folder the programs are deployed to.
  const std::string deployed = kSuffix.empty() ? "/opt/haulo/haulgate" : "C:\\Program Files\\Haulo\\Haulgate.exe";
  // No scheme is given this time, so the expected text has "haulo". "--program=" needs a full
  // path, hence a different one for each platform.
  EXPECT_EQ(
      RunStarterOption({program, "--register-file=" + PathUtf8(file), "--program=" + deployed, "--allow-any"}, "1.0"),
      std::optional<int>(0));
  // The same file is written a second time and compared as a whole, so the earlier registration
  // must be replaced and not added to.
  EXPECT_EQ(testenv::ReadFile(file), platform::LinkHandlerFileText({"haulo", deployed, {"--allow-any", kLinkMarker}}));
}

} // namespace
