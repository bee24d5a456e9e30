// Links on Linux: the real haulgate registers itself as a scheme's handler
// in a private home (a desktop entry under $XDG_DATA_HOME/applications, the
// default set with xdg-mime), and xdg-open of a link then runs the real
// starter, downloader and application against nginx.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/LinkSandbox.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

class LinkRegistrationPosix : public ::testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/xdg-mime") || !fs::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "needs xdg-utils";
    home = box.root.Path() / "home";
    data = box.root.Path() / "data";
    config = box.root.Path() / "config";
    fs::create_directories(home);
    runtime = std::make_unique<ScopedEnvVar>("XDG_RUNTIME_DIR", PathUtf8(box.run));
  }

  // A user of the test's own: home, data and configuration folders, no
  // desktop session (xdg-open's generic way, which asks xdg-mime). xdg-open
  // looks for a handler only when a display is named; none is opened.
  Environment UserEnvironment() const {
    Environment env = box.ProgramEnvironment();
    env.set["HOME"] = PathUtf8(home);
    env.set["XDG_DATA_HOME"] = PathUtf8(data);
    env.set["XDG_CONFIG_HOME"] = PathUtf8(config);
    env.set["XDG_DATA_DIRS"] = PathUtf8(box.root.Path() / "no-system-entries");
    if (GetEnv("DISPLAY").empty()) env.set["DISPLAY"] = ":9999";
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                             "WAYLAND_DISPLAY", "BROWSER"})
      env.unset.push_back(name);
    return env;
  }

  ProcessResult Haulgate(const std::vector<std::string> &args) const {
    return RunProcess(box.StarterPath(), args, UserEnvironment(), 60000);
  }
  std::string QueryDefault() const {
    const auto r = RunProcess("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/" + box.scheme},
                              UserEnvironment(), 60000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  LinkSandbox box;
  fs::path home, data, config;
  std::unique_ptr<ScopedEnvVar> runtime;
};

TEST_F(LinkRegistrationPosix, XdgOpenOfARegisteredLinkStartsTheStarterAndTheApplication) {
  const auto reg = Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()});
  ASSERT_EQ(reg.exitCode, 0) << reg.err;
  EXPECT_NE(reg.out.find(box.RegisteredText()), std::string::npos) << reg.out;
  const std::string entry = "haulgate-" + box.scheme + ".desktop";
  EXPECT_EQ(QueryDefault(), entry + "\n");
  const std::string text = testenv::ReadFile(data / "applications" / entry);
  EXPECT_NE(text.find("\nExec=" + box.StarterPath() + " " + box.Allow() + " --from-link %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/" + box.scheme + ";\n"), std::string::npos) << text;

  const auto open = RunProcess("/usr/bin/xdg-open", {box.Link()}, UserEnvironment(), 120000);
  EXPECT_EQ(open.exitCode, 0) << open.out << open.err;
  ASSERT_TRUE(box.AwaitQuiet(1));
  const auto runs = box.AppRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"a1"}));

  const auto unreg = Haulgate({"--unregister", "--scheme=" + box.scheme});
  EXPECT_EQ(unreg.exitCode, 0) << unreg.err;
  EXPECT_EQ(QueryDefault(), "");
  EXPECT_FALSE(fs::exists(data / "applications" / entry));
  const auto again = Haulgate({"--unregister", "--scheme=" + box.scheme});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("登録されていません"), std::string::npos) << again.out;
}

TEST_F(LinkRegistrationPosix, ALinkNamingAProgramOutsideTheStartersFolderRunsNothing) {
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()}).exitCode, 0);
  // The stand-in as the program a hostile page would have run.
  const fs::path elsewhere = box.root.Path() / "elsewhere" / "tool";
  InstallTestApp(elsewhere);
  for (const std::string &loader : {PathUtf8(elsewhere), std::string("../elsewhere/tool")}) {
    const auto open = RunProcess("/usr/bin/xdg-open", {box.Link(loader)}, UserEnvironment(), 120000);
    EXPECT_NE(open.err.find(LinkSandbox::OutsideLoaderError(loader)), std::string::npos) << open.err;
  }
  EXPECT_TRUE(TestAppRuns(elsewhere).empty());
  EXPECT_TRUE(box.server->AccessLog().empty());
  // The same program as a shortcut's downloader runs, as the starter always did.
  box.ExpectAShortcutRuns(elsewhere);
}

TEST_F(LinkRegistrationPosix, ALinkToAServerTheRegistrationDoesNotAllowRunsNothing) {
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, "--allow=https://apps.example.com/"}).exitCode, 0);
  const auto open = RunProcess("/usr/bin/xdg-open", {box.Link()}, UserEnvironment(), 120000);
  EXPECT_NE(open.err.find(LinkSandbox::ServerNotAllowedError()), std::string::npos) << open.err;
  EXPECT_TRUE(box.server->AccessLog().empty());
  EXPECT_TRUE(box.AppRuns().empty());
}

TEST_F(LinkRegistrationPosix, TheRegistrationOfAnotherProgramIsNotRemoved) {
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()}).exitCode, 0);
  // Another copy of the starter, elsewhere, asks to unregister the scheme.
  const fs::path other = box.root.Path() / "other" / "haulgate";
  fs::create_directories(other.parent_path());
  fs::copy_file(box.inst / "haulgate", other);
  const auto r = RunProcess(PathUtf8(other), {"--unregister", "--scheme=" + box.scheme}, UserEnvironment(), 60000);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(box.scheme + ": のリンクは別のプログラムに登録されています: " + box.StarterPath() + " " +
                       box.Allow() + " --from-link %u\n\n[Haulo] エラーコード：7002"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(QueryDefault(), "haulgate-" + box.scheme + ".desktop\n");
}

// Whatever a link holds reaches the starter as the one argument behind the
// registration's own: a link cannot add a server, nor bring a substitution
// list the registration does not name.
TEST_F(LinkRegistrationPosix, ALinkCannotAddServersNorASubstitutionList) {
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, "--allow=https://apps.example.com/"}).exitCode, 0);
  const std::string evil = box.scheme + ":?url=" + box.server->BaseUrl() + "/&loader=" + LinkSandbox::Loader() +
                           "&config=app.xml&x=%22%20--allow=" + box.server->BaseUrl() + "/%20--allow-any";
  const auto open = RunProcess("/usr/bin/xdg-open", {evil}, UserEnvironment(), 120000);
  EXPECT_NE(open.err.find(LinkSandbox::ServerNotAllowedError()), std::string::npos) << open.err;
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()}).exitCode, 0);
  const auto replace = RunProcess("/usr/bin/xdg-open", {box.Link() + "&replace=" + LinkSandbox::App() + "=/bin/sh"},
                                  UserEnvironment(), 120000);
  EXPECT_NE(replace.err.find("リンクからは置換リスト (replace=) を指定できません: "), std::string::npos) << replace.err;
  EXPECT_TRUE(box.server->AccessLog().empty());
  EXPECT_TRUE(box.AppRuns().empty());
}

// The registration writes its files under names of its own, new each time,
// and renames them into place: a link planted at the name a writer would
// have used leads nowhere.
TEST_F(LinkRegistrationPosix, APlantedTemporaryNameIsNotFollowed) {
  const fs::path applications = data / "applications";
  fs::create_directories(applications);
  fs::create_directories(config);
  const fs::path victim = box.root.Path() / "victim.txt";
  testenv::WriteFile(victim, "untouched");
  const std::string entry = "haulgate-" + box.scheme + ".desktop";
  for (const fs::path &planted : {applications / (entry + ".tmp"), applications / (entry + ".new"),
                                  config / "mimeapps.list.tmp"})
    fs::create_symlink(victim, planted);
  ASSERT_EQ(Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()}).exitCode, 0);
  EXPECT_EQ(Haulgate({"--unregister", "--scheme=" + box.scheme}).exitCode, 0);
  EXPECT_EQ(testenv::ReadFile(victim), "untouched");
  for (const auto &file : fs::directory_iterator(applications))
    EXPECT_TRUE(fs::is_symlink(file.path()) || file.path().filename() == entry) << file.path();
}

// Folders other users may write (mode 1777, as /tmp): another user could
// plant what xdg-mime writes through (mimeapps.list.new) or the entry
// itself. The registration refuses them and writes nothing there.
TEST_F(LinkRegistrationPosix, TheRegistrationRefusesFoldersOthersCanWrite) {
  const fs::path victim = box.root.Path() / "victim.txt";
  testenv::WriteFile(victim, "untouched");
  for (const fs::path &shared : {data / "applications", config}) {
    fs::remove_all(data);
    fs::remove_all(config);
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    fs::create_symlink(victim, config / "mimeapps.list.new");
    const auto r = Haulgate({"--register", "--scheme=" + box.scheme, box.Allow()});
    EXPECT_EQ(r.exitCode, 1) << shared;
    EXPECT_NE(r.err.find("フォルダー " + PathUtf8(shared) + " にはほかのユーザーも書き込めるため、リンクの登録をそこに書けません。"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testenv::ReadFile(victim), "untouched");
    EXPECT_FALSE(fs::exists(data / "applications" / ("haulgate-" + box.scheme + ".desktop")));
  }
}

} // namespace
