// The downloader's proxy preparation: the override file beside the program,
// the stored credentials' file and the probe, against a scripted proxy on
// 127.0.0.1 that records what reaches it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "platform/FileSystem.h"
#include "support/EnvVar.h"
#include "support/FolderProbe.h"
#include "support/ProxyProbes.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"
#include "support/WaitProbe.h"
#include "transfer/CredentialFile.h"
#include "transfer/FileDownLoaderU.h"

namespace fs = std::filesystem;
using testsupport::RecordedRequest;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

std::string BasicOf(const std::string &user, const std::string &password) {
  // Basic authentication joins the pair with a colon before encoding, so "a" and "b" become "a:b"
  // and then "Basic YTpi".
  const std::string pair = user + ":" + password;
  return "Basic " + EncodeBase64(reinterpret_cast<const uint8_t *>(pair.data()), pair.size(),
                                 TBase64FormattingOptions::None);
}

// A proxy that answers every request for the origin itself: 407 until the
// credentials are `User`/`Password` (none needed when User is empty), then
// 200 with a body for GET.
struct ScriptedProxy {
  TestHttpServer Server;
  std::string User, Password;
  ScriptedProxy() {
    // The handler keeps a pointer to this object and reads User and Password at each request.
    // Tests can therefore set them after construction, but the object must stay where it was
    // built.
    Server.SetHandler([this](const RecordedRequest &request) {
      if (!User.empty() && request.Header("Proxy-Authorization") != BasicOf(User, Password))
        return TestHttpResponse::WithStatus(407, "denied").Header("Proxy-Authenticate", "Basic realm=\"p\"");
      return TestHttpResponse::Ok("through the proxy");
    });
  }
  std::string Entry() const { return "127.0.0.1:" + std::to_string(Server.Port()); }
  // One line per request in order of arrival, such as "HEAD -" or "GET auth". It tells whether
  // credentials were sent, not whether they were right.
  std::vector<std::string> Seen() const {
    std::vector<std::string> lines;
    for (const auto &r : Server.Requests())
      lines.push_back(r.Method + (r.HasHeader("Proxy-Authorization") ? " auth" : " -"));
    return lines;
  }
};

// gtest builds a new fixture for each test, so folders start empty and counters at zero. The
// downloaders are not handed the probes; as members, these stand before a test body creates its
// first downloader and outlive it. Members that use others in their initialisers, such as Folders
// and Target, must stay declared after them.
class ProxyPreparation : public ::testing::Test {
protected:
  testenv::TempDir Program;  // the program's folder
  testenv::TempDir UserData; // the user's local application data
  testenv::TempDir Work;
  // Only the local application data folder has a path here; any other id gives an empty string.
  // The second argument places the program inside Program, which is why Override writes its file
  // there.
  testsupport::FolderProbe Folders{[this](int32_t id) -> std::string {
                                     return id == csidl::LocalAppData ? UserData.Str() : std::string();
                                   },
                                   PathUtf8(Program.Path() / "haulkit")};
  testsupport::WaitProbe Waits;
  testsupport::SystemProxyProbe System;
  testsupport::CredentialPromptProbe Prompt;
  testsupport::CredentialFileProbe Files;
  // Keeps a value set on the machine from reaching the tests.
  testsupport::ScopedEnvVar NoKey{"HAULO_CREDENTIAL_KEY", std::nullopt};
  ScriptedProxy Proxy;
  // Names under .test are reserved and do not resolve publicly, so a download from this address
  // succeeds only when the proxy answers for it.
  const std::string Url = "http://origin.test/app.xml";
  std::string Target = PathUtf8(Work.Path() / "app.xml");

  fs::path CredentialFile() const { return UserData.Path() / "ZOV" / "Hauler" / "Credential.dat"; }
  std::string StoredText() const { return testenv::ReadFile(CredentialFile()); }
  // Puts a credential file in place as an earlier run would have left it. The folders are created
  // first because UserData starts empty.
  void Store(const std::string &user, const std::string &password) {
    fs::create_directories(CredentialFile().parent_path());
    testenv::WriteFile(CredentialFile(), BuildCredentialText(user, password));
  }
  void StoredCredentials(std::string &user, std::string &password) {
    ParseCredentialText(StoredText(), user, password);
  }
  void Override(const std::string &bytes) { testenv::WriteFile(Program.Path() / "proxyserver.txt", bytes); }
};

} // namespace

TEST_F(ProxyPreparation, ProxyThatAsksNothingIsProbedOnceAndEmptyCredentialsAreStored) {
  System.Manual(Proxy.Entry());
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Url, Target));
  EXPECT_EQ(testenv::ReadFile(Target), "through the proxy");
  // The HEAD is the probe. It is answered with 200, so no prompt follows and the GET goes out
  // without credentials.
  EXPECT_EQ(Proxy.Seen(), (std::vector<std::string>{"HEAD -", "GET -"}));
  EXPECT_TRUE(Prompt.Shown.empty());
  EXPECT_EQ(loader.Http().Proxy().Host, "127.0.0.1");
  EXPECT_EQ(loader.Http().Proxy().UserName, "");
  // Written, and read back as none: the next preparation probes again.
  ASSERT_TRUE(fs::exists(CredentialFile()));
  // Filled beforehand, so the empty results below must come from parsing the file.
  std::string user = "x", password = "y";
  StoredCredentials(user, password);
  EXPECT_EQ(user, "");
  EXPECT_EQ(password, "");
  // The proxy is prepared once per downloader.
  EXPECT_TRUE(loader.DownloadFile(Url, Target));
  // Two requests from the first download and a single GET from the second; another probe would
  // make it four.
  EXPECT_EQ(Proxy.Seen().size(), 3u);
  EXPECT_EQ(System.Reads, 1);
}

// The first downloader meets a 407 in its probe, prompts and stores the accepted answer. The
// second has nothing but the file to go by, and must neither prompt nor probe.
TEST_F(ProxyPreparation, PromptedCredentialsAreUsedAndStoredThenTrustedWithoutAProbe) {
  System.Manual(Proxy.Entry());
  Proxy.User = "alice";
  Proxy.Password = "s3cret";
  Prompt.Give("alice", "s3cret");
  {
    TFileDownLoader loader;
    EXPECT_TRUE(loader.DownloadFile(Url, Target));
  }
  EXPECT_EQ(Prompt.Shown.size(), 1u);
  std::string user, password;
  StoredCredentials(user, password);
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(password, "s3cret");
  // The file holds neither in the clear.
  EXPECT_EQ(StoredText().find("alice"), std::string::npos);
  EXPECT_EQ(StoredText().find("s3cret"), std::string::npos);
  EXPECT_EQ(StoredText().find("terces"), std::string::npos);

  // The server keeps recording across both downloaders, so the second one's requests are those
  // from this position on.
  const size_t before = Proxy.Seen().size();
  TFileDownLoader next;
  EXPECT_TRUE(next.DownloadFile(Url, Target));
  EXPECT_EQ(Prompt.Shown.size(), 1u); // no second prompt
  const auto seen = Proxy.Seen();
  ASSERT_GT(seen.size(), before);
  // Comparing four characters lets both "GET -" and "GET auth" pass: a first GET without
  // credentials is allowed, a HEAD is not.
  for (size_t i = before; i < seen.size(); ++i) EXPECT_EQ(seen[i].substr(0, 4), "GET ") << "no probe";
  EXPECT_EQ(seen.back(), "GET auth");
}

TEST_F(ProxyPreparation, RefusedStoredCredentialsAreDeletedAndTheNextAttemptPromptsAgain) {
  System.Manual(Proxy.Entry());
  // The file holds a password the proxy no longer accepts. Stored credentials are used without a
  // probe, so the refusal comes only at the GET.
  Store("alice", "old");
  Proxy.User = "alice";
  Proxy.Password = "new";
  Prompt.Give("alice", "new");
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Url, Target));
  EXPECT_EQ(Files.Deletes, 1);
  EXPECT_EQ(Prompt.Shown.size(), 1u);
  // A single pause, between the refused try and the one that prompts.
  EXPECT_EQ(Waits.Pauses, std::vector<unsigned>{500});
  // GET with the old ones (407), then the probe (407, prompt, accepted), then GET.
  const auto seen = Proxy.Seen();
  // The least is GET refused, HEAD refused, HEAD accepted, GET. More are allowed, as a client may
  // first send a request without credentials.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.front().substr(0, 3), "GET");
  EXPECT_EQ(seen.back(), "GET auth");
  std::string user, password;
  StoredCredentials(user, password);
  EXPECT_EQ(password, "new");
}

TEST_F(ProxyPreparation, CancelledPromptIs6002AndStoresNothing) {
  System.Manual(Proxy.Entry());
  Proxy.User = "alice";
  Proxy.Password = "pw";
  Prompt.Cancel();
  TFileDownLoader loader;
  try {
    loader.DownloadFile(Url, Target);
    ADD_FAILURE() << "no error";
  } catch (const EAppException &e) {
    EXPECT_EQ(e.ErrorCode(), 6002);
    EXPECT_EQ(e.Message(), "プロキシ認証に失敗しました。");
  }
  // The count shows that no write was even tried, not merely that no file remained.
  EXPECT_EQ(Files.Writes, 0);
  EXPECT_FALSE(fs::exists(CredentialFile()));
}

TEST_F(ProxyPreparation, ProxyThatKeepsRefusingTheAnswersEndsWith6002WithoutRetries) {
  System.Manual(Proxy.Entry());
  Proxy.User = "alice";
  Proxy.Password = "right";
  struct Case {
    const char *name;
    std::vector<std::string> passwords;
    size_t prompts;
  } cases[] = {
      {"the same answer again", {"wrong", "wrong", "wrong", "wrong"}, 2},
      {"three answers refused", {"w1", "w2", "w3", "w4", "w5"}, 3},
  };
  // Each case offers more answers than may be used, so the downloader itself must stop asking. A
  // repeated answer ends it at the second prompt; with differing answers it ends after w3, leaving
  // w4 and w5 unused.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives through all the cases, so leftover answers and counts would spill into the
    // next. Files.Writes is not reset, as it must stay 0 throughout.
    Prompt.Answers.clear();
    Prompt.Shown.clear();
    Waits.Pauses.clear();
    for (const auto &p : c.passwords) Prompt.Give("alice", p);
    TFileDownLoader loader;
    try {
      loader.DownloadFile(Url, Target);
      ADD_FAILURE() << "no error";
    } catch (const EAppException &e) {
      EXPECT_EQ(e.ErrorCode(), 6002);
      EXPECT_EQ(e.Message(), "プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。");
    }
    EXPECT_EQ(Prompt.Shown.size(), c.prompts);
    EXPECT_TRUE(Waits.Pauses.empty()) << "not tried again";
    EXPECT_EQ(Files.Writes, 0);
    EXPECT_FALSE(fs::exists(Target));
  }
  // A cancel after a refusal keeps the cancel's own text.
  Prompt.Answers.clear();
  // With w4 and w5 cleared away, the refused answer and then the cancel are the only outcomes
  // waiting.
  Prompt.Give("alice", "wrong");
  Prompt.Cancel();
  TFileDownLoader loader;
  try {
    loader.DownloadFile(Url, Target);
    ADD_FAILURE() << "no error";
  } catch (const EAppException &e) {
    EXPECT_EQ(e.ErrorCode(), 6002);
    EXPECT_EQ(e.Message(), "プロキシ認証に失敗しました。");
  }
}

TEST_F(ProxyPreparation, CredentialFileThatCannotBeWrittenIsIgnored) {
  System.Manual(Proxy.Entry());
  Files.FailWrites = true;
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Url, Target));
  // The failed write is counted too: it was tried once, and the download still succeeded.
  EXPECT_EQ(Files.Writes, 1);
}

TEST_F(ProxyPreparation, NoProxyLeavesTheClientAlone) {
  TFileDownLoader loader;
  TestHttpServer origin;
  origin.SetResponse("/app.xml", TestHttpResponse::Ok("direct"));
  EXPECT_TRUE(loader.DownloadFile(origin.Url("/app.xml"), Target));
  EXPECT_EQ(loader.Http().Proxy().Host, "");
  // Without a proxy there is nothing to log in to, so the credential file is neither read nor
  // written.
  EXPECT_EQ(Files.Reads + Files.Writes, 0);
  EXPECT_EQ(Proxy.Server.RequestCount(), 0u);
}

TEST_F(ProxyPreparation, BypassedServerNeverReachesTheProxy) {
  TestHttpServer origin;
  origin.SetResponse("/app.xml", TestHttpResponse::Ok("direct"));
  System.Manual(Proxy.Entry(), "*.example;127.0.0.*");
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(origin.Url("/app.xml"), Target));
  EXPECT_EQ(testenv::ReadFile(Target), "direct");
  EXPECT_EQ(Proxy.Server.RequestCount(), 0u);
}

TEST_F(ProxyPreparation, OverrideFileWinsOverTheSystem) {
  ScriptedProxy other;
  System.Manual(other.Entry());
  Override("127.0.0.1\r\n" + std::to_string(Proxy.Server.Port()) + "\r\n");
  TFileDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Url, Target));
  EXPECT_EQ(Proxy.Seen(), (std::vector<std::string>{"HEAD -", "GET -"}));
  EXPECT_EQ(other.Server.RequestCount(), 0u);
  // With a valid override file the system setting is not even looked up.
  EXPECT_EQ(System.Reads, 0);
}

// `used` means that a request reached the override's proxy. The system setting names a second
// proxy, so a rejected file still leaves a working way to download.
TEST_F(ProxyPreparation, OverrideFileTable) {
  const std::string port = std::to_string(Proxy.Server.Port());
  struct Case {
    const char *name;
    std::string bytes;
    bool used;
  } cases[] = {
      {"two lines", "127.0.0.1\n" + port, true},
      {"line break after the second", "127.0.0.1\n" + port + "\n", true},
      {"CR alone", "127.0.0.1\r" + port + "\r", true},
      {"UTF-8 mark", "\xEF\xBB\xBF" "127.0.0.1\r\n" + port + "\r\n", true},
      {"one line", "127.0.0.1:" + port + "\n", false},
      {"three lines", "127.0.0.1\n" + port + "\nmore\n", false},
      {"empty third line", "127.0.0.1\n" + port + "\n\n", false},
      {"port 80a", "127.0.0.1\n80a\n", false},
      {"port after a blank", "127.0.0.1\n " + port + "\n", true},
      {"port after blanks", "127.0.0.1\r\n   " + port + "\r\n", true},
      {"port with a trailing blank", "127.0.0.1\n" + port + " \n", false},
      {"port after a tab", "127.0.0.1\n\t" + port + "\n", false},
      {"host with a blank kept", " 127.0.0.1\n" + port + "\n", false}, // verbatim: " 127.0.0.1" is no host
  };
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes two bytes, low byte first: '1' is 31 00. The braces matter, as
  // std::string(c, '\0') would be a run of c zero bytes, 49 of them for '1'.
  for (char c : "127.0.0.1\r\n" + port) utf16 += std::string{c, '\0'};
  std::string utf16be = "\xFE\xFF";
  // High byte first here, so '1' is 00 31.
  for (char c : "127.0.0.1\n" + port) utf16be += std::string{'\0', c};
  ScriptedProxy system;
  System.Manual(system.Entry());
  auto check = [&](const std::string &name, const std::string &bytes, bool used) {
    SCOPED_TRACE(name);
    Override(bytes);
    // Both servers serve the whole table, so each case is judged by the growth of the counts. It
    // also needs its own downloader, because a downloader prepares its proxy only once.
    const size_t before = Proxy.Server.RequestCount();
    const size_t systemBefore = system.Server.RequestCount();
    TFileDownLoader loader;
    try {
      loader.DownloadFile(Url, Target);
    } catch (const Exception &) {
      // a host with a blank cannot be reached
    }
    EXPECT_EQ(Proxy.Server.RequestCount() > before, used);
    // The system's proxy is checked only for accepted files. A rejected file may lead to it, while
    // the host with a blank reaches neither.
    if (used) {
      EXPECT_EQ(system.Server.RequestCount(), systemBefore);
    }
  };
  for (const auto &c : cases) check(c.name, c.bytes, c.used);
  check("UTF-16 LE", utf16, true);
  check("UTF-16 BE", utf16be, true);
}
