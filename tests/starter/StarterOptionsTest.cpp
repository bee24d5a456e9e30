// The starter's options and what a link may ask of it: the downloader a
// link names must lie in the starter's folder, a shortcut's may lie anywhere;
// --register-file writes the registration a user's --register makes.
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

const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kStarterName = (kSuffix.empty() ? "haulgate" : "Haulgate") + kSuffix;
const std::string kLoaderName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;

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
  const std::vector<std::string> allowed = {"https://apps.example.com/sales/", "http://Intranet:8080/app",
                                            "https://cdn.example.com"};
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
  };
  for (const Case &c : cases) {
    if (c.allowed)
      EXPECT_NO_THROW(CheckLinkServer(c.url, allowed)) << c.url;
    else
      EXPECT_THROW(CheckLinkServer(c.url, allowed), Exception) << c.url;
  }
  // A registration that allows any server checks nothing.
  EXPECT_NO_THROW(CheckLinkServer("https://anything.example/", {}));
  // The servers come only from behind the marker.
  EXPECT_EQ(LinkAllowedServers({"haulgate", "haulo:?url=a", "--from-link", "--allow=https://a/", "--allow=http://b"}),
            (std::vector<std::string>{"https://a/", "http://b"}));
  EXPECT_TRUE(LinkAllowedServers({"haulgate", "haulo:?url=a", "--allow=https://a/"}).empty());
}

TEST(StarterOptions, ALinksDocumentStaysInTheTemporaryFolder) {
  EXPECT_NO_THROW(CheckLinkConfig("app.xml"));
  EXPECT_NO_THROW(CheckLinkConfig("sub/app.xml"));
  for (const char *bad : {"..\\..\\Start Menu\\Programs\\Startup\\x.bat", "../x.xml", "/etc/x.xml", "C:\\x.xml", "C:x"})
    EXPECT_THROW(CheckLinkConfig(bad), Exception) << bad;
}

TEST(StarterOptions, OnlyTheMarkerBehindTheLinkTellsALinkStart) {
  EXPECT_TRUE(StartedFromLink({"haulgate", "haulo:?url=a", "--from-link"}));
  EXPECT_TRUE(StartedFromLink({"haulgate", "haulo:?url=a", "\"injected\"", "--from-link"}));
  EXPECT_FALSE(StartedFromLink({"haulgate", "haulo:?url=a"}));
  EXPECT_FALSE(StartedFromLink({"haulgate", "--from-link"}));
  EXPECT_FALSE(StartedFromLink({"haulgate", "haulo:?url=a", "--from-link=x"}));
}

class StarterLinkStart : public StarterSandbox {
protected:
  void SetUp() override {
    StarterSandbox::SetUp();
    testenv::WriteFile(inst / kLoaderName, "downloader");
    testenv::WriteFile(app / ("Sample" + kSuffix), "application");
    ConfigDocument doc;
    doc.Set("StartApp", "Sample" + kSuffix).Set("AppFolder", PathUtf8(app));
    testenv::WriteFile(tmp / "app.xml", doc.Xml());
  }

  uint32_t Run(const std::vector<std::string> &args) {
    TStartMain main(args);
    main.Start();
    return main.ExitCode();
  }
  std::string Starter() const { return PathUtf8(inst / kStarterName); }

  ProgramProbe programs;
};

TEST_F(StarterLinkStart, ALinkNamingADownloaderOutsideTheFolderRunsNothingAndSays7002) {
  const std::string outside = PathUtf8(root.Path() / "elsewhere" / kLoaderName);
  if (const auto child = InChild()) {
    // The child's folders are its own: the message names each loader as the link gave it.
    const std::string message = "リンクからは、このプログラムのフォルダにあるダウンローダーしか起動できません: ";
    EXPECT_NE(child->err.find(message + (kSuffix.empty() ? "../" : "..\\") + kLoaderName + "\n\n[Haulo] エラーコード：7002"),
              std::string::npos)
        << child->err;
    EXPECT_NE(child->err.find(PathUtf8(fs::path("elsewhere") / kLoaderName) + "\n\n[Haulo] エラーコード：7002"),
              std::string::npos)
        << child->err;
    EXPECT_NE(child->err.find(message), child->err.rfind(message)) << "one box for each link";
    return;
  }
  for (const std::string &loader : {outside, std::string(kSuffix.empty() ? "../" : "..\\") + kLoaderName}) {
    const std::string link = "haulo:?url=http://srv/app/&loader=" + loader + "&config=app.xml";
    EXPECT_EQ(Run({Starter(), link, "--from-link"}), 0u);
  }
  EXPECT_TRUE(programs.starts.empty()) << programs.starts.front().file;
}

TEST_F(StarterLinkStart, ALinkRunsTheDownloaderBesideTheStarterAndAShortcutAnyDownloader) {
  const std::string link = "haulo:?url=http://srv/app/&loader=" + kLoaderName + "&config=app.xml";
  EXPECT_EQ(Run({Starter(), link, "--from-link"}), 0u);
  ASSERT_EQ(programs.starts.size(), 2u);
  EXPECT_EQ(programs.starts[0].file, PathUtf8(inst / kLoaderName));

  // A shortcut (no marker) keeps the starter's rule: an absolute loader as it stands.
  const std::string elsewhere = PathUtf8(root.Path() / "elsewhere" / kLoaderName);
  EXPECT_EQ(Run({Starter(), "haulo:?url=http://srv/app/&loader=" + elsewhere + "&config=app.xml"}), 0u);
  ASSERT_EQ(programs.starts.size(), 4u);
  EXPECT_EQ(programs.starts[2].file, elsewhere);
}

TEST(StarterOptionsRun, ALinkArgumentIsNoOption) {
  EXPECT_FALSE(RunStarterOption({"haulgate", "haulo:?url=a&loader=b&config=c"}, "1.0").has_value());
  EXPECT_FALSE(RunStarterOption({"haulgate"}, "1.0").has_value());
  EXPECT_FALSE(RunStarterOption({"haulgate", "-x"}, "1.0").has_value());
}

TEST(StarterOptionsRun, WrongUsageEndsWith2AndSaysWhat) {
  if (const auto child = InChild()) {
    for (const char *text : {"不明なオプションです: --frobnicate", "リンクのスキーム名 \"ha ulo\" は使えません",
                             "リンクのスキーム名 \"selfupdate\" はこのプログラムが自分で使います",
                             "オプションは一つだけ指定してください: --unregister", "--help で使い方を表示します",
                             "--program= は --register-file= と共に指定してください。",
                             "--program= には完全なパスを指定してください: haulgate",
                             "リンクから更新してよいサーバーを --allow=https://サーバー/パス/ で指定してください",
                             "--allow= にはサーバーのアドレス", "--allow= と --allow-any は一緒に指定できません。",
                             "--allow= と --allow-any は --register または --register-file= と共に指定してください。"})
      EXPECT_NE(child->err.find(text), std::string::npos) << text << "\n" << child->err;
    return;
  }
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
  };
  for (const auto &args : wrong) EXPECT_EQ(RunStarterOption(args, "1.0"), std::optional<int>(2)) << args[1];
}

TEST(StarterOptionsRun, RegisterFileWritesTheRegistrationOfTheSchemeForThisProgram) {
  testenv::TempDir dir;
  const std::string program = PathUtf8(dir.Path() / kStarterName);
  const fs::path file = dir.Path() / "links.reg";
  EXPECT_EQ(RunStarterOption({program, "--register-file=" + PathUtf8(file), "--scheme=web+haulo",
                              "--allow=https://apps.example.com/sales/", "--allow=http://intranet:8080"},
                             "1.0"),
            std::optional<int>(0));
  EXPECT_EQ(testenv::ReadFile(file),
            platform::LinkHandlerFileText({"web+haulo", program,
                                           {kLinkMarker, "--allow=https://apps.example.com/sales/",
                                            "--allow=http://intranet:8080"}}));

  // For the folder the programs are deployed to.
  const std::string deployed = kSuffix.empty() ? "/opt/haulo/haulgate" : "C:\\Program Files\\Haulo\\Haulgate.exe";
  EXPECT_EQ(
      RunStarterOption({program, "--register-file=" + PathUtf8(file), "--program=" + deployed, "--allow-any"}, "1.0"),
      std::optional<int>(0));
  EXPECT_EQ(testenv::ReadFile(file), platform::LinkHandlerFileText({"haulo", deployed, {kLinkMarker}}));
}

} // namespace
