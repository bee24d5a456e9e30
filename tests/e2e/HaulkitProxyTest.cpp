// The haulkit program behind a real squid in front of a real nginx, with the
// user's proxy set where the system keeps it (Linux: the proxy variables;
// Windows: the user's Internet settings in the registry), the credential
// prompt answered by a scripted askpass program, and the stored credentials
// in the user's real credential file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/FolderU.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/InstallSandbox.h"
#include "support/NginxServer.h"
#include "support/SquidServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/UserAgentProbe.h"
#include "support/UserProxySetting.h"
#include "transfer/CredentialFile.h"

namespace fs = std::filesystem;
using testsupport::NginxServer;
using testsupport::SquidOptions;
using testsupport::SquidServer;
using testsupport::UserProxy;

namespace {

const std::string kSuffix = platform::ProgramFileSuffix();
const std::string kHaulkitName = (kSuffix.empty() ? "haulkit" : "Haulkit") + kSuffix;

std::string PublishedHash(const std::string &name) {
  std::istringstream in(testenv::ReadFile(testenv::Fixture("e2e/hashes.txt")));
  std::string n, value;
  while (in >> n >> value)
    if (n == name) return value;
  return "";
}

class HaulkitProxy : public ::testing::Test, public testsupport::InstallSandbox {
protected:
  void SetUp() override {
    if (!NginxServer::Available() || !SquidServer::Available()) GTEST_SKIP() << "nginx or squid is not installed";
    // Each test serves `www` with the nginx it needs.
    Lay({.inst = "ws", .programs = {kHaulkitName}, .serve = false});
    data = root.Path() / "data";
    for (const auto &d : {www, data}) fs::create_directories(d);
    fs::copy_file(testenv::Fixture("e2e/readme.txt"), www / "readme.txt");
    exe = ws / kHaulkitName;
    askpassLog = root.Path() / "askpass.log";
    credentialFile = CredentialFile();
    std::error_code ec;
    fs::remove(credentialFile, ec);
  }
  void TearDown() override {
    std::error_code ec;
    if (!credentialFile.empty()) fs::remove(credentialFile, ec);
  }

  // Where the program keeps the credentials: Linux under XDG_DATA_HOME (the
  // run's own), Windows in the prefix's local application data.
  fs::path CredentialFile() const {
    if (testsupport::OnWindows())
      return Utf8Path(GetSpecialFolder(csidl::LocalAppData)) / "ZOV" / "Hauler" / "Credential.dat";
    return data / "ZOV" / "Hauler" / "Credential.dat";
  }

  void Publish(const NginxServer &server) {
    testsupport::ConfigDocument doc;
    doc.Set("StartApp", "Sample.exe")
        .Set("AppFolder", PathUtf8(root.Path() / "app"))
        .Set("WorkFolder", PathUtf8(root.Path() / "work"))
        .Set("AppSize", std::to_string(fs::file_size(www / "readme.txt")))
        .Set("ShowSplash", "Never");
    doc.File("Files", "readme.txt", "readme.txt", true, false, PublishedHash("readme.txt"));
    testenv::WriteFile(www / "app.xml", doc.Xml());
    // By name: Wine's WinHTTP sends a request for a server whose host is
    // written as the proxy's (both 127.0.0.1) in the form meant for the
    // server itself, which squid refuses with 400.
    base = "http://localhost:" + std::to_string(server.Port()) + "/";
  }

  testsupport::Environment BaseEnvironment() const {
    testsupport::Environment env = ProgramEnvironment();
    env.set["TMPDIR"] = env.set["TMP"] = env.set["TEMP"] = PathUtf8(tmp);
    env.set["XDG_DATA_HOME"] = PathUtf8(data);
    env.set["HAULO_ASKPASS"] = PathUtf8(testenv::BinDir() / ("haulo_askpass" + kSuffix));
    env.set["HAULO_TEST_ASKPASS_LOG"] = PathUtf8(askpassLog);
    env.unset.push_back("HAULO_CREDENTIAL_KEY");
    testsupport::ClearProxyVariables(env);
    return env;
  }

  testsupport::ProcessResult Run(testsupport::Environment env) {
    auto result = testsupport::RunProcess(PathUtf8(exe), {base, "app.xml", ""}, env, 120000);
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  // A run with the user's proxy set and the askpass answers given.
  // `extra` adds to (or overrides) the run's environment.
  testsupport::ProcessResult RunWith(const UserProxy &proxy, const std::string &user, const std::string &password,
                                     bool cancel = false, const std::map<std::string, std::string> &extra = {}) {
    testsupport::Environment env = BaseEnvironment();
    env.set["HAULO_TEST_ASKPASS_USER"] = user;
    env.set["HAULO_TEST_ASKPASS_PASSWORD"] = password;
    if (cancel) env.set["HAULO_TEST_ASKPASS_CANCEL"] = "1";
    testsupport::ScopedUserProxySetting setting(proxy, env);
    for (const auto &[name, value] : extra) {
      env.set[name] = value;
      env.unset.erase(std::remove(env.unset.begin(), env.unset.end(), name), env.unset.end());
    }
    return Run(env);
  }

  // The prompts the askpass program was given since the last call.
  std::vector<std::string> NewPrompts() {
    std::vector<std::string> all;
    std::istringstream in(fs::exists(askpassLog) ? testenv::ReadFile(askpassLog) : std::string());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) all.push_back(line);
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(promptsSeen, all.size())), all.end());
    promptsSeen = all.size();
    return fresh;
  }

  // "METHOD path status user" for the squid lines since the last call.
  std::vector<std::string> NewProxyLines(const SquidServer &squid) {
    const auto all = squid.AccessLog();
    std::vector<std::string> fresh;
    for (size_t i = proxySeen; i < all.size(); ++i) {
      std::string path = all[i].Url;
      const size_t slash = path.find('/', path.find("//") + 2);
      if (slash != std::string::npos) path = path.substr(slash);
      fresh.push_back(all[i].Method + " " + path + " " + std::to_string(all[i].Status) + " " +
                      (all[i].User.empty() ? "-" : all[i].User));
    }
    proxySeen = all.size();
    return fresh;
  }

  void StoredCredentials(std::string &user, std::string &password) const {
    ParseCredentialText(testenv::ReadFile(credentialFile), user, password);
  }

  // The downloader's own folder, the sandbox's installation folder.
  const fs::path &ws = inst;
  fs::path data, exe, askpassLog, credentialFile;
  std::string base;
  size_t promptsSeen = 0, proxySeen = 0;
};

using Lines = std::vector<std::string>;

// The lines without the challenges (407 to a request without credentials)
// that a client meets before it sends them.
Lines Through(const Lines &lines) {
  Lines out;
  for (const auto &line : lines)
    if (line.find(" 407 -") == std::string::npos) out.push_back(line);
  return out;
}

std::string PromptsFor(const SquidServer &squid, const char *what) {
  return std::string(what) + " for '" + squid.HostPort() + "': ";
}

} // namespace

TEST_F(HaulkitProxy, AskingProxyPromptsOnceStoresTheCredentialsAndTheNextRunUsesThem) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "s3cret"}}});
  const UserProxy proxy{squid.HostPort(), "", ""};

  auto r = RunWith(proxy, "alice", "s3cret");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewPrompts(), (Lines{PromptsFor(squid, "Username"), PromptsFor(squid, "Password")}));
  // The probe: a HEAD without credentials, then with the prompted ones; then
  // the downloads, which may meet the proxy's challenge first.
  const Lines first = NewProxyLines(squid);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], "HEAD /app.xml 407 -");
  EXPECT_EQ(Through(Lines(first.begin() + 1, first.end())),
            (Lines{"HEAD /app.xml 200 alice", "GET /app.xml 200 alice", "GET /readme.txt 200 alice"}));
  ASSERT_TRUE(fs::exists(credentialFile));
  std::string user, password;
  StoredCredentials(user, password);
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(password, "s3cret");
  EXPECT_EQ(testenv::ReadFile(credentialFile).find("s3cret"), std::string::npos);
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos);

  // Stored credentials: no prompt, no probe.
  r = RunWith(proxy, "alice", "s3cret");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(NewPrompts().empty());
  // The client may first meet the proxy's challenge; every answer that got
  // through carries the user.
  const Lines second = NewProxyLines(squid);
  ASSERT_FALSE(second.empty());
  int through = 0;
  for (const auto &line : second) {
    EXPECT_EQ(line.substr(0, 4), "GET ") << line;
    if (line.find(" 407 ") != std::string::npos) continue;
    ++through;
    EXPECT_EQ(line.substr(line.size() - 6), " alice") << line;
  }
  EXPECT_EQ(through, 2);
}

TEST_F(HaulkitProxy, TheProbeTheChallengesAndTheDownloadsCarryTheUserAgentThroughTheProxy) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "s3cret"}}});
  const auto r = RunWith({squid.HostPort(), "", ""}, "alice", "s3cret");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string agent = testsupport::ExpectedUserAgent();
  const auto proxyLog = squid.AccessLog();
  ASSERT_GE(proxyLog.size(), 4u); // the refused probe, the probe, the document, the file
  EXPECT_EQ(proxyLog[0].Method, "HEAD");
  for (const auto &e : proxyLog) EXPECT_EQ(e.UserAgent, agent) << e.Method << " " << e.Url << " " << e.Status;
  // squid passes the header on to the server.
  const auto serverLog = nginx.AccessLog();
  ASSERT_EQ(serverLog.size(), 3u);
  for (const auto &e : serverLog) EXPECT_EQ(e.UserAgent, agent) << e.Method << " " << e.Uri;
}

TEST_F(HaulkitProxy, ChangedPasswordDeletesTheStoredOnesAndPromptsAgain) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "old"}}});
  const UserProxy proxy{squid.HostPort(), "", ""};
  ASSERT_EQ(RunWith(proxy, "alice", "old").exitCode, 0);
  ASSERT_TRUE(fs::exists(credentialFile));
  NewPrompts();
  squid.Restart(SquidOptions{{{"alice", "new"}}});
  NewProxyLines(squid);

  // The stored ones are refused: the file goes, the user cancels the new prompt.
  auto r = RunWith(proxy, "alice", "", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("プロキシ認証に失敗しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("6002"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(credentialFile));
  EXPECT_EQ(NewPrompts(), Lines{PromptsFor(squid, "Username")});
  const Lines refused = NewProxyLines(squid);
  ASSERT_GE(refused.size(), 2u);
  EXPECT_EQ(refused[0], "GET /app.xml 407 -");

  // The next run asks, gets the new password and stores it.
  r = RunWith(proxy, "alice", "new");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewPrompts().size(), 2u);
  std::string user, password;
  StoredCredentials(user, password);
  EXPECT_EQ(password, "new");
}

TEST_F(HaulkitProxy, StoredCredentialsRefusedDuringARunArePromptedForInTheSameRun) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "old"}}});
  const UserProxy proxy{squid.HostPort(), "", ""};
  ASSERT_EQ(RunWith(proxy, "alice", "old").exitCode, 0);
  NewPrompts();
  squid.Restart(SquidOptions{{{"alice", "new"}}});
  NewProxyLines(squid);
  const auto r = RunWith(proxy, "alice", "new");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewPrompts().size(), 2u);
  const Lines lines = NewProxyLines(squid);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "GET /app.xml 407 -"); // the refused stored credentials (basic is sent at once)
  EXPECT_EQ(lines.back(), "GET /readme.txt 304 alice"); // unchanged since the first run
}

TEST_F(HaulkitProxy, CancelledPromptEndsWith6002AndStoresNothing) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "s3cret"}}});
  const auto r = RunWith({squid.HostPort(), "", ""}, "", "", true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("プロキシ認証に失敗しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6002"), std::string::npos) << r.err;
  EXPECT_EQ(NewPrompts().size(), 1u);
  EXPECT_FALSE(fs::exists(credentialFile));
  EXPECT_TRUE(nginx.AccessLog().empty());
}

TEST_F(HaulkitProxy, ProxyWithoutAuthenticationTakesOneHeadAndNoPrompt) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid;
  const auto r = RunWith({squid.HostPort(), "", ""}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(NewPrompts().empty());
  EXPECT_EQ(NewProxyLines(squid), (Lines{"HEAD /app.xml 200 -", "GET /app.xml 200 -", "GET /readme.txt 200 -"}));
  // Empty credentials are stored and read back as none.
  std::string user = "x", password = "y";
  StoredCredentials(user, password);
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
}

TEST_F(HaulkitProxy, ServerThatRefusesHeadEndsWith6001) {
  testsupport::NginxOptions options;
  options.RefuseHead = true;
  NginxServer nginx(www, options);
  Publish(nginx);
  SquidServer squid;
  const auto r = RunWith({squid.HostPort(), "", ""}, "", "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("通信中にエラーが発生しました。"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Receive HTTP Error in Proxy Authentication.  405 : Method Not Allowed"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6001"), std::string::npos) << r.err;
  EXPECT_EQ(NewProxyLines(squid), Lines{"HEAD /app.xml 405 -"});
}

TEST_F(HaulkitProxy, BypassedServerNeverReachesTheProxy) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid;
  const auto r = RunWith({squid.HostPort(), "localhost;127.0.0.1", ""}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  squid.Stop();
  EXPECT_TRUE(squid.AccessLog().empty());
  EXPECT_EQ(nginx.AccessLog().size(), 2u);
}

TEST_F(HaulkitProxy, ConfigurationScriptServedByNginxChoosesTheProxy) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid;
  testenv::WriteFile(www / "proxy.pac", "function FindProxyForURL(url, host) {\n"
                                        "  if (host == \"127.0.0.1\") return \"DIRECT\";\n"
                                        "  return \"PROXY " + squid.HostPort() + "\";\n"
                                        "}\n");
  const auto r = RunWith({"", "", nginx.Url("/proxy.pac")}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewProxyLines(squid), (Lines{"HEAD /app.xml 200 -", "GET /app.xml 200 -", "GET /readme.txt 200 -"}));
  bool scriptFetched = false;
  for (const auto &e : nginx.AccessLog()) scriptFetched = scriptFetched || e.Uri == "/proxy.pac";
  EXPECT_TRUE(scriptFetched);
}

TEST_F(HaulkitProxy, OverrideFileBesideTheProgramWinsOverTheSystem) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer chosen, system;
  testenv::WriteFile(ws / "proxyserver.txt", "127.0.0.1\r\n" + std::to_string(chosen.Port()) + "\r\n");
  const auto r = RunWith({system.HostPort(), "", ""}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewProxyLines(chosen).size(), 3u);
  system.Stop();
  EXPECT_TRUE(system.AccessLog().empty());
}

// A proxy that refuses every answer must not bring the prompt back for ever.

TEST_F(HaulkitProxy, PromptThatGivesTheRefusedAnswerAgainEndsTheRunWith6002) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid(SquidOptions{{{"alice", "s3cret"}}});
  const auto r = RunWith({squid.HostPort(), "", ""}, "alice", "wrong");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6002"), std::string::npos) << r.err;
  // Two prompts: the answer, and the same answer again.
  EXPECT_EQ(NewPrompts(), (Lines{PromptsFor(squid, "Username"), PromptsFor(squid, "Password"),
                                 PromptsFor(squid, "Username"), PromptsFor(squid, "Password")}));
  EXPECT_FALSE(fs::exists(credentialFile));
  EXPECT_TRUE(nginx.AccessLog().empty());
}

TEST_F(HaulkitProxy, ProxyThatRefusesEveryoneEndsTheRunAfterThreeRefusedAnswers) {
  NginxServer nginx(www);
  Publish(nginx);
  testsupport::TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) {
    return testsupport::TestHttpResponse::WithStatus(407).Header("Proxy-Authenticate", "Basic realm=\"nobody\"");
  });
  const std::string target = "127.0.0.1:" + std::to_string(proxy.Port());
  const auto r = RunWith({target, "", ""}, "alice", "try", false, {{"HAULO_TEST_ASKPASS_VARY", "1"}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[Haulo] エラーコード：6002"), std::string::npos) << r.err;
  const Lines prompts = NewPrompts();
  ASSERT_EQ(prompts.size(), 6u) << "three prompts of two questions";
  for (size_t i = 0; i < prompts.size(); ++i)
    EXPECT_EQ(prompts[i], std::string(i % 2 == 0 ? "Username" : "Password") + " for '" + target + "': ");
  // Every answer differed, and each was put to the proxy.
  std::vector<std::string> offered;
  for (const auto &request : proxy.Requests()) {
    const std::string line = request.Header("Proxy-Authorization");
    if (!line.empty() && std::find(offered.begin(), offered.end(), line) == offered.end()) offered.push_back(line);
  }
  EXPECT_EQ(offered.size(), 3u);
  EXPECT_FALSE(fs::exists(credentialFile));
}

// The proxy of the override file, and the bypass rules of the discovery,
// are not undone by the client's own reading of no_proxy.

TEST_F(HaulkitProxy, OverrideProxyHoldsForTheHostsOfNoProxy) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer chosen;
  testenv::WriteFile(ws / "proxyserver.txt", "127.0.0.1\r\n " + std::to_string(chosen.Port()) + "\r\n");
  const auto r = RunWith({"", "", ""}, "", "", false,
                         {{"no_proxy", "localhost,127.0.0.1"}, {"NO_PROXY", "localhost,127.0.0.1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewProxyLines(chosen), (Lines{"HEAD /app.xml 200 -", "GET /app.xml 200 -", "GET /readme.txt 200 -"}));
}

TEST_F(HaulkitProxy, BypassEntriesMatchWithExactCase) {
  NginxServer nginx(www);
  Publish(nginx);
  SquidServer squid;
  const auto r = RunWith({squid.HostPort(), "LOCALHOST;Localhost", ""}, "", "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(NewProxyLines(squid), (Lines{"HEAD /app.xml 200 -", "GET /app.xml 200 -", "GET /readme.txt 200 -"}));
}
