// What a start by a registered link may ask of the starter, with the
// programs it starts stood in for: every value reaches the downloader as one
// argument, a link's substitution list only replaces the texts the
// registration names, its address stays under the allowed servers (its
// redirects too: the downloader is told which), its document copy in the
// temporary folder, and its application arguments cannot change how the
// document's own arrive. Refusals show one box with 7002 and start nothing.
#include "starter/StartMainU.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/CommandLineSplit.h"
#include "base/ServerAddress.h"
#include "platform/LinkHandler.h"
#include "platform/PathRules.h"
#include "starter/LinkPolicy.h"
#include "support/ConfigDocument.h"
#include "support/FileOpsProbe.h"
#include "support/ProgramProbe.h"
#include "support/StarterSandbox.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;
using Args = std::vector<std::string>;

const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kStarterName = (kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix;
const std::string kLoaderName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;
const std::string kPendingStarterName = (kSuffix.empty() ? "haulgate__" : "Haulgate__") + kSuffix;
const std::string kAllowed = "http://srv/app/";

class LinkStart : public StarterSandbox {
protected:
  void SetUp() override {
    StarterSandbox::SetUp();
    testenv::WriteFile(inst / kStarterName, "starter");
    testenv::WriteFile(inst / kLoaderName, "downloader");
    testenv::WriteFile(app / ("Sample" + kSuffix), "application");
    ConfigDocument doc;
    doc.Set("StartApp", "Sample" + kSuffix).Set("AppFolder", PathUtf8(app)).Set("StartAppParams", "--admin \"a b\"");
    testenv::WriteFile(tmp / "app.xml", doc.Xml());
  }

  std::string Starter() const { return PathUtf8(inst / kStarterName); }
  std::string Loader() const { return PathUtf8(inst / kLoaderName); }
  static std::string Link(const std::string &more, const std::string &url = kAllowed) {
    return "haulo:?url=" + url + "&loader=" + kLoaderName + "&config=app.xml" + more;
  }
  // As the registered command starts the starter for the link.
  Args FromLink(const std::string &link, const Args &options = {"--allow=" + kAllowed}) const {
    Args args{Starter()};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(kLinkMarker);
    args.push_back(link);
    return args;
  }
  uint32_t Run(const Args &args) {
    TStartMain main(args);
    main.Start();
    return main.ExitCode();
  }
  // The downloader's arguments as a program reads them back.
  Args LoaderArguments(size_t index = 0) const {
    EXPECT_GT(programs.starts.size(), index);
    if (programs.starts.size() <= index) return {};
    EXPECT_EQ(programs.starts[index].file, Loader());
    return SplitCommandLine(programs.starts[index].parameters);
  }

  FileOpsProbe files;
  ProgramProbe programs;
};

TEST_F(LinkStart, EveryValueReachesTheDownloaderAsOneArgumentWhateverItHolds) {
  // A shortcut's values are not checked: they show the quoting alone.
  struct Case {
    const char *item; // as written in the link
    std::string url, config, replace;
  };
  const Case cases[] = {
      {"url=http://srv/app/+http://evil/&config=app.xml", "http://srv/app/ http://evil/", "app.xml", ""},
      {"url=http://srv/a%22+%22b/&config=app.xml", "http://srv/a\" \"b/", "app.xml", ""},
      {"url=http://srv/app/&config=app.xml&replace=A=x+y;B=%22q%22", "http://srv/app/", "app.xml", "A=x y;B=\"q\""},
      {"url=http://srv/app/&config=a\\+b.xml&replace=C:\\dir\\", "http://srv/app/", "a\\ b.xml", "C:\\dir\\"},
      {"url=http://srv/app/&config=app.xml&replace=x\\%22+y", "http://srv/app/", "app.xml", "x\\\" y"},
      {"url=http://srv/app/&config=app.xml&replace=line%0Abreak%09tab", "http://srv/app/", "app.xml", "line\nbreak\ttab"},
      {"url=http://srv/app/&config=app.xml&replace=%5C%5C%22%5C", "http://srv/app/", "app.xml", "\\\\\"\\"},
  };
  for (const Case &c : cases) {
    programs.starts.clear();
    const std::string link = std::string("haulo:?loader=") + kLoaderName + "&" + c.item;
    Run({Starter(), link});
    EXPECT_EQ(LoaderArguments(), (Args{c.url, c.config, c.replace})) << c.item;
  }
}

TEST_F(LinkStart, ALinksSubstitutionListIsRefusedUnlessTheRegistrationNamesItsTexts) {
  const char *lists[] = {"StartApp=/bin/sh", "Sample=cmd.exe", "%25ZOVPRG%25=C:\\Windows", "X=1;Y=2", "x"};
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "リンクからは置換リスト (replace=) を指定できません: "), std::size(lists)) << parent->err;
    EXPECT_EQ(Count(parent->err, "リンクの置換リストの \"StartApp=x\" は使えません。"), 1u) << parent->err;
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), std::size(lists) + 1) << parent->err;
    return;
  }
  for (const char *list : lists) {
    EXPECT_EQ(Run(FromLink(Link(std::string("&replace=") + list))), 0u) << list;
    EXPECT_TRUE(programs.starts.empty()) << list << ": nothing is asked of any server";
  }
  // Named texts, and only they.
  const Args options = {"--allow=" + kAllowed, "--allow-replace=%LANG%", "--allow-replace={dir}"};
  EXPECT_EQ(Run(FromLink(Link("&replace=%25LANG%25=ja;{dir}=D:\\Apps"), options)), 0u);
  EXPECT_EQ(LoaderArguments(), (Args{kAllowed, "app.xml", "%LANG%=ja;{dir}=D:\\Apps"}));
  programs.starts.clear();
  EXPECT_EQ(Run(FromLink(Link("&replace=%25LANG%25=ja;StartApp=x"), options)), 0u);
  EXPECT_TRUE(programs.starts.empty());
  // A shortcut's list stays the administrator's own.
  EXPECT_EQ(Run({Starter(), Link("&replace=StartApp=x")}), 0u);
  EXPECT_EQ(LoaderArguments(), (Args{kAllowed, "app.xml", "StartApp=x"}));
}

TEST_F(LinkStart, ALinksAddressIsNormalisedAndCheckedBeforeTheDownloaderRuns) {
  const char *refused[] = {
      "http://srv/app/../other/",     "http://srv/app/%2e%2e/other/", "http://srv/app/%252e%252e/other/",
      "http://srv/app/..%252fother/", "http://srv/app/..\\other/",    "http://srv/app/+http://evil/",
      "http://srv/app/%0Ax",          "http://srv@evil/app/",         "http://srv/app%22/",
  };
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "[Haulo] エラーコード：7002"), std::size(refused)) << parent->err;
    // The link's own escapes are decoded once: "%2e%2e" there is "..".
    EXPECT_EQ(Count(parent->err, "http://srv/app/../other/ は、このパソコンで許されたサーバーではありません。"), 2u)
        << parent->err;
    EXPECT_NE(parent->err.find("パスにエスケープした . / \\ (%2E %2F %5C) は使えません"), std::string::npos) << parent->err;
    EXPECT_NE(parent->err.find("空白または制御文字が含まれています"), std::string::npos) << parent->err;
    return;
  }
  for (const char *url : refused) {
    EXPECT_EQ(Run(FromLink(Link("", url))), 0u) << url;
    EXPECT_TRUE(programs.starts.empty()) << url;
  }
  // Dot segments that stay below the allowed path: the downloader asks the
  // address as it was checked.
  EXPECT_EQ(Run(FromLink(Link("", "HTTP://SRV/app/./x/../y/"))), 0u);
  EXPECT_EQ(LoaderArguments(), (Args{"http://srv/app/y/", "app.xml", ""}));
}

TEST_F(LinkStart, ALinksDocumentNameMustBeAPlainNameInTheTemporaryFolder) {
  const char *configs[] = {"%22/abs/x.xml%22", "%22C:\\x.xml%22", "/abs/x.xml", "%252e%252e/x.xml", "x.xml%3Fa=b"};
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "リンクの構成ファイル名は、一時フォルダの中を指すものにしてください: "), std::size(configs))
        << parent->err;
    return;
  }
  for (const char *config : configs) {
    EXPECT_EQ(Run(FromLink("haulo:?url=" + kAllowed + "&loader=" + kLoaderName + "&config=" + config)), 0u) << config;
    EXPECT_TRUE(programs.starts.empty()) << config;
  }
  // As a shortcut's the value reaches the downloader whole, quotes and all,
  // where the path join refuses it: the copy never leaves the folder.
  Run({Starter(), "haulo:?url=" + kAllowed + "&loader=" + kLoaderName + "&config=%22/abs/x.xml%22"});
  EXPECT_EQ(LoaderArguments(), (Args{kAllowed, "\"/abs/x.xml\"", ""}));
}

TEST_F(LinkStart, AppArgsCannotChangeHowTheDocumentsStartAppParamsArrive) {
  struct Case {
    const char *appargs;
    Args app; // what the application reads
  };
  const Case cases[] = {
      {"a1", {"a1", "--admin", "a b"}},
      {"x%22", {"x", "--admin", "a b"}},
      {"%22x+y", {"x y", "--admin", "a b"}},
      {"%22", {"", "--admin", "a b"}}, // a lone quote reads as an empty argument
      {"x%5C", {"x\\", "--admin", "a b"}},
      {"x%5C%22", {"x\"", "--admin", "a b"}},
      {"a+%22b+c%22+d", {"a", "b c", "d", "--admin", "a b"}},
      {"", {"--admin", "a b"}},
  };
  for (const Case &c : cases) {
    programs.starts.clear();
    EXPECT_EQ(Run(FromLink(Link(std::string("&appargs=") + c.appargs))), 0u) << c.appargs;
    ASSERT_EQ(programs.starts.size(), 2u) << c.appargs;
    EXPECT_EQ(SplitCommandLine(programs.starts[1].parameters), c.app) << c.appargs;
    // The document's text follows as the administrator wrote it.
    const std::string &text = programs.starts[1].parameters;
    EXPECT_EQ(text.substr(text.size() - std::string(" --admin \"a b\"").size()), " --admin \"a b\"") << c.appargs;
  }
}

TEST_F(LinkStart, TheDownloaderOfALinkIsToldWhichServersItsRedirectsMayLeadTo) {
  const platform::TEnvironmentChange removed{address::kRedirectAllowVariable, std::nullopt};
  EXPECT_EQ(Run(FromLink(Link(""), {"--allow=HTTP://SRV/app/", "--allow=https://cdn.example/x/./"})), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_TRUE(programs.starts[0].child);
  EXPECT_EQ(programs.starts[0].environment,
            (platform::TEnvironmentChanges{{address::kRedirectAllowVariable, "http://srv/app/\nhttps://cdn.example/x/\n"}}));
  // A registration that allows any server, and a shortcut: redirects go
  // where they lead, whatever the starter's own environment says.
  for (const Args &args : {FromLink(Link(""), {"--allow-any"}), Args{Starter(), Link("")}}) {
    programs.starts.clear();
    EXPECT_EQ(Run(args), 0u);
    ASSERT_EQ(programs.starts.size(), 2u);
    EXPECT_EQ(programs.starts[0].environment, (platform::TEnvironmentChanges{removed}));
  }
}

TEST_F(LinkStart, AStartInTheLayoutOfAnOlderRegistrationIsRefusedWithTheAdviceToRegisterAgain) {
  const Args old[] = {
      {Starter(), Link(""), "--from-link", "--allow=" + kAllowed},
      {Starter(), Link("") + "\" --from-link --allow=" + kAllowed},
      {Starter(), Link(""), "--from-link"},
  };
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "--register (または --register-file=) をもう一度実行して、リンクを登録し直してください。\n\n"
                                 "[Haulo] エラーコード：7002"),
              std::size(old))
        << parent->err;
    return;
  }
  for (const Args &args : old) {
    EXPECT_EQ(Run(args), 0u);
    EXPECT_TRUE(programs.starts.empty()) << args[1];
  }
}

// Through the command line the Windows registration writes, with the link
// put in the place of "%1" as the shell does: a double quote in the link
// closes the quotes and what follows stays the link's.
TEST_F(LinkStart, ThroughTheRegisteredWindowsCommandALinksQuoteAddsNoServer) {
  const std::string command = platform::WindowsOpenCommand({"haulo", "C:\\Haulo\\Haulgate.exe", {"--allow=" + kAllowed, kLinkMarker}});
  const auto start = [&](const std::string &link) {
    std::string line = command;
    line.replace(line.find("%1"), 2, link);
    TStartMain main(ReadStartCommandLine(Starter(), line));
    main.Start();
    return main.ExitCode();
  };
  if (auto parent = InChild()) {
    EXPECT_EQ(Count(parent->err, "リンクのサーバー http://evil/ は、このパソコンで許されたサーバーではありません。"), 2u)
        << parent->err;
    return;
  }
  EXPECT_EQ(start(Link("&x=", "http://evil/") + "\" --allow=http://evil/"), 0u);
  EXPECT_EQ(start(Link("&x=", "http://evil/") + "\" --allow-any \""), 0u);
  EXPECT_TRUE(programs.starts.empty());
  // Allowed, with the quote's tail in a value of its own: the value carries it.
  EXPECT_EQ(start(Link("&replace=") + "\" --allow=http://evil/"), 0u);
  EXPECT_TRUE(programs.starts.empty()) << "a link's substitution list is refused";
  EXPECT_EQ(start(Link("&appargs=") + "\" --allow=http://evil/"), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(LoaderArguments(), (Args{kAllowed, "app.xml", ""}));
  EXPECT_EQ(SplitCommandLine(programs.starts[1].parameters), (Args{" --allow=http://evil/", "--admin", "a b"}));
}

TEST_F(LinkStart, ANewStarterOfALinkStartIsHandedTheRegistrationsArgumentsAndTheMarker) {
  programs.OnStart = [&](const std::string &file, const std::string &) -> std::optional<uint32_t> {
    if (file == Loader()) testenv::WriteFile(inst / kPendingStarterName, "new starter");
    return file == Loader() ? 9 : 0;
  };
  const std::string link = Link("&appargs=a+%22b+c%22+\\");
  EXPECT_EQ(Run(FromLink(link, {"--allow=" + kAllowed, "--allow-replace=%%K%%"})), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  const ProgramProbe::Started &next = programs.starts[1];
  EXPECT_EQ(next.file, PathUtf8(inst / kPendingStarterName));
  EXPECT_TRUE(next.child);
  // Read back on either target: as Linux hands the arguments over, and as
  // the next starter on Windows reads its raw command line.
  const TStartArguments split = ReadStartArguments([&] {
    Args args = SplitCommandLine(next.parameters);
    args.insert(args.begin(), next.file);
    return args;
  }());
  const TStartArguments raw = ReadStartCommandLine(next.file, "\"" + next.file + "\" " + next.parameters);
  for (const TStartArguments &read : {split, raw}) {
    EXPECT_TRUE(read.FromLink) << next.parameters;
    EXPECT_EQ(read.AllowedServers, (Args{kAllowed}));
    EXPECT_EQ(read.AllowedReplaceKeys, (Args{"%K%"}));
    const TStartCmdParams params({next.file, read.Argument});
    EXPECT_TRUE(params.SelfUpdate());
    EXPECT_EQ(params.AppArgs(), "a \"b c\" \\");
    EXPECT_EQ(params.Url(), kAllowed);
  }
}

} // namespace
