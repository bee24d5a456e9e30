// Proxy discovery from the system's configuration (a table of settings), and
// the proxy probe against a scripted proxy on 127.0.0.1.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Utils/Util.DSHTTPProxyU.h"
#include "base/Base64.h"
#include "base/SysUtils.h"
#include "support/NginxServer.h"
#include "support/ProxyProbes.h"
#include "support/SquidServer.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using testsupport::CredentialPromptProbe;
using testsupport::RecordedRequest;
using testsupport::SystemProxyProbe;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

struct Found {
  bool result;
  std::string host;
  int32_t port;
};

// Host and port are reset before the call, so a case without a proxy sees "" and 0 also when
// GetProxy leaves them alone.
Found Ask(const std::string &url) {
  Found f{false, "unchanged", -1};
  f.host.clear();
  f.port = 0;
  f.result = TDSHTTPProxyUtil::GetProxy(url, f.host, f.port);
  return f;
}

} // namespace

// Each row gives the manual proxy list, the bypass list and an address, and the proxy expected for
// it. A list entry needs a colon to count, but what follows it may be no number: "host1" gives no
// proxy, "host1:abc" gives port 80. In the bypass list * stands for any characters and the match
// may lie anywhere in the host, so "*.intra" also covers srv.intra.example.
TEST(ProxyDiscovery, ManualSettingTable) {
  struct Case {
    const char *list;
    const char *bypass;
    const char *url;
    const char *host; // "" for no proxy
    int32_t port;
  } cases[] = {
      {"host1:3128", "", "http://srv/x", "host1", 3128},
      {"http=h1:8080;https=h2:8443", "", "http://srv/x", "h1", 8080},
      {"http=h1:8080;https=h2:8443", "", "https://srv/x", "h2", 8443},
      {";;https=h2:8443;h3:3128", "", "http://srv/x", "h3", 3128}, // empty entries skipped, a plain one taken
      {"host1", "", "http://srv/x", "", 0},                        // no port: no proxy
      {"host1:abc", "", "http://srv/x", "host1", 80},
      {"host1:", "", "http://srv/x", "host1", 80},
      {"host1: 81", "", "http://srv/x", "host1", 81},              // leading blanks: the number
      {"host1:   81", "", "http://srv/x", "host1", 81},
      {"host1:+81", "", "http://srv/x", "host1", 81},
      {"host1:81 ", "", "http://srv/x", "host1", 80},              // a trailing blank: no number
      {"host1:\t81", "", "http://srv/x", "host1", 80},             // a tab is no blank
      {"host1: ", "", "http://srv/x", "host1", 80},
      {"host1: +-81", "", "http://srv/x", "host1", 80},
      {"http=h1: 8080;https=h2: 8443", "", "https://srv/x", "h2", 8443},
      {":8080", "", "http://srv/x", "", 0},                        // no host
      {"https=h2:8443", "", "http://srv/x", "", 0},                // no entry for the scheme: straight to the server
      {"HTTP=h1:8080", "", "http://srv/x", "", 0},                 // scheme names with exact case
      {"http=h1:8080", "", "HTTP://srv/x", "", 0},                 // and the address's scheme too
      {"", "", "http://srv/x", "", 0},
      {"p:1", "*.example.com", "http://srv.example.com/x", "", 0},
      {"p:1", "*.example.com", "http://intranet/x", "p", 1},
      {"p:1", "*.intra", "http://srv.intra.example/x", "", 0},     // unanchored
      {"p:1", "*.intra", "http://a.intra/x", "", 0},
      {"p:1", "Example.com", "http://example.com/x", "p", 1},      // exact case
      {"p:1", "<local>", "http://intranet/x", "p", 1},             // plain text here
      {"p:1", "*", "http://anything/x", "", 0},
      {"p:1", "other; 127.0.0.1", "http://127.0.0.1:8080/x", "", 0},
      {"p:1", "a.b", "http://axb/x", "p", 1},                      // a dot is a dot
      {"p:1", "\"x y\";srv", "http://user:pw@srv:81/x", "", 0},    // quoted entry, host after the user part
      {"p:1", "\"x y\"", "http://x/", "p", 1},
      {"p:1", "\x94nintra;<local>", "http://srv.intra.example/x", "p", 1}, // a byte of another encoding: no error
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.list) + " | " + c.bypass + " | " + c.url);
    // A new probe for each row keeps one row's settings out of the next.
    SystemProxyProbe system;
    system.Manual(c.list, c.bypass);
    const Found f = Ask(c.url);
    // True exactly when the row names a host.
    EXPECT_EQ(f.result, std::string(c.host) != "");
    EXPECT_EQ(f.host, c.host);
    EXPECT_EQ(f.port, c.port);
    // No row switches on automatic configuration, so it must not have been asked.
    EXPECT_TRUE(system.AutomaticQueries.empty());
  }
}

TEST(ProxyDiscovery, AutomaticConfigurationComesFirstAndFallsBackToTheManualSetting) {
  SystemProxyProbe system;
  system.Manual("manual:3128");
  system.Settings.AutoConfigUrl = "http://wpad.intra/proxy.pac";
  // Of several proxies the first is taken; b is there to show that it is passed over.
  system.AutomaticProxy = "a:8080;b:8080";
  Found f = Ask("http://srv/x");
  EXPECT_EQ(f.host, "a");
  EXPECT_EQ(f.port, 8080);
  EXPECT_EQ(system.AutomaticQueries, std::vector<std::string>{"http://srv/x"});

  // A script that answers DIRECT: no proxy, and the manual setting is not asked.
  system.AutomaticProxy = "";
  f = Ask("http://srv/x");
  // An empty answer is still an answer, unlike the failure tried next.
  EXPECT_FALSE(f.result);
  EXPECT_EQ(f.host, "");

  // A failing automatic configuration: the manual setting.
  system.AutomaticAnswers = false;
  f = Ask("http://srv/x");
  EXPECT_EQ(f.host, "manual");
  EXPECT_EQ(f.port, 3128);

  // Auto-detection alone counts as switched on; neither: never asked.
  system.Settings.AutoConfigUrl.clear();
  system.Settings.AutoDetect = true;
  // Cleared so that the counts below cover the auto-detection cases only.
  system.AutomaticQueries.clear();
  Ask("http://srv/x");
  EXPECT_EQ(system.AutomaticQueries.size(), 1u);
  system.Settings.AutoDetect = false;
  Ask("http://srv/x");
  // Still 1 from the call before: with both switches off no query was added.
  EXPECT_EQ(system.AutomaticQueries.size(), 1u);
}

TEST(ProxyDiscovery, AutomaticBypassListApplies) {
  SystemProxyProbe system;
  system.Settings.AutoDetect = true;
  system.AutomaticProxy = "a:8080";
  system.AutomaticBypass = "*.local.test";
  // The bypass list that arrives with the automatic answer is used; no manual one is set here.
  EXPECT_FALSE(Ask("http://srv.local.test/x").result);
  EXPECT_TRUE(Ask("http://srv.remote.test/x").result);
}

TEST(ProxyDiscovery, UnreadableConfigurationIsNoProxy) {
  SystemProxyProbe system;
  system.Manual("p:1");
  // A proxy is set, but reading the configuration fails, which ends in no proxy and no exception.
  system.Readable = false;
  EXPECT_FALSE(Ask("http://srv/x").result);
}

// The host of an address is taken out only to match it against a bypass list. With a list, an
// address without a host raises; with none it is not looked at, and even "not an address" gets the
// proxy.
TEST(ProxyDiscovery, AddressWithoutHostRaisesOnlyWhenABypassListIsChecked) {
  SystemProxyProbe system;
  system.Manual("p:1", "srv");
  EXPECT_THROW(Ask("not an address"), EArgumentException);
  EXPECT_THROW(Ask("http:///path"), EArgumentException);
  system.Manual("p:1");
  EXPECT_TRUE(Ask("not an address").result);
}

TEST(ProxyDiscovery, HostOfAnAddress) {
  EXPECT_EQ(TDSHTTPProxyUtil::HostOfUrl("http://srv/x"), "srv");
  EXPECT_EQ(TDSHTTPProxyUtil::HostOfUrl("https://u:p@srv.example:8443/x?y#z"), "srv.example");
  EXPECT_EQ(TDSHTTPProxyUtil::HostOfUrl("http://[::1]:8080/"), "::1");
  EXPECT_EQ(TDSHTTPProxyUtil::HostOfUrl("http://srv?q"), "srv");
}

namespace {

// Builds the header value by which the scripted proxy recognises a user. It must have no line
// breaks, as a header value stands on one line.
std::string BasicOf(const std::string &user, const std::string &password) {
  const std::string pair = user + ":" + password;
  return "Basic " + EncodeBase64(reinterpret_cast<const uint8_t *>(pair.data()), pair.size(),
                                 TBase64FormattingOptions::None);
}

// A proxy that wants the given credentials, and answers the request itself
// with `passStatus` once they are right.
void RequireCredentials(TestHttpServer &proxy, const std::string &user, const std::string &password,
                        int passStatus = 200) {
  // Worked out once and captured by value, because the handler runs after this function has
  // returned.
  const std::string expected = BasicOf(user, password);
  proxy.SetHandler([expected, passStatus](const RecordedRequest &request) {
    if (request.Header("Proxy-Authorization") != expected)
      return TestHttpResponse::WithStatus(407).Header("Proxy-Authenticate", "Basic realm=\"proxy\"");
    return TestHttpResponse::WithStatus(passStatus);
  });
}

// Each test gets a proxy and a prompt of its own, but Auth is the one instance of the process and
// carries its state from test to test. So a test must call Probe, or SetProxyInfo, before it reads
// that state.
class ProxyProbe : public ::testing::Test {
protected:
  TestHttpServer Proxy;
  CredentialPromptProbe Prompt;
  TDSHTTPProxyAuth &Auth = TDSHTTPProxyAuth::GetInstance();
  const std::string Url = "http://origin.test/app.xml";

  void Probe(const std::string &user = "", const std::string &password = "") {
    Auth.SetProxyInfo(Url, "127.0.0.1", Proxy.Port(), user, password);
  }
  size_t Heads() const {
    size_t n = 0;
    for (const auto &r : Proxy.Requests()) n += r.Method == "HEAD" ? 1 : 0;
    return n;
  }
};

} // namespace

TEST_F(ProxyProbe, GetInstanceGivesTheOneInstance) { EXPECT_EQ(&TDSHTTPProxyAuth::GetInstance(), &Auth); }

TEST_F(ProxyProbe, ProxyWithoutAuthenticationTakesOneHeadAndNoPrompt) {
  Proxy.SetHandler([](const RecordedRequest &) { return TestHttpResponse::WithStatus(200); });
  Probe();
  EXPECT_TRUE(Auth.CanProxyAuth());
  EXPECT_EQ(Auth.ProxyUser(), "");
  EXPECT_EQ(Auth.ProxyPassword(), "");
  EXPECT_FALSE(Auth.UserCancelled());
  EXPECT_TRUE(Prompt.Shown.empty());
  ASSERT_EQ(Proxy.RequestCount(), 1u);
  EXPECT_EQ(Proxy.Requests()[0].Method, "HEAD");
  // Asked of the proxy, in absolute form (WinHTTP names the port).
  const std::string target = Proxy.Requests()[0].Target;
  EXPECT_TRUE(target == Url || target == "http://origin.test:80/app.xml") << target;
  EXPECT_FALSE(Proxy.Requests()[0].HasHeader("Proxy-Authorization"));
}

TEST_F(ProxyProbe, PromptComesBackUntilTheProxyAcceptsWithoutOfferingTheFirstValues) {
  RequireCredentials(Proxy, "alice", "right");
  // Two queued answers: the first is refused with 407, which brings the prompt back for the
  // second.
  Prompt.Give("alice", "wrong");
  Prompt.Give("alice", "right");
  Probe();
  EXPECT_TRUE(Auth.CanProxyAuth());
  EXPECT_EQ(Auth.ProxyUser(), "alice");
  EXPECT_EQ(Auth.ProxyPassword(), "right");
  ASSERT_EQ(Prompt.Shown.size(), 2u);
  // The refused "alice" and "wrong" must not come back as pre-filled values in the second prompt.
  for (const auto &shown : Prompt.Shown) {
    EXPECT_EQ(shown.UserName, "");
    EXPECT_EQ(shown.Password, "");
    EXPECT_EQ(shown.Message, "プロキシサーバーの認証情報を入力してください。");
    EXPECT_EQ(shown.Target, "127.0.0.1:" + std::to_string(Proxy.Port()));
  }
}

TEST_F(ProxyProbe, GivenCredentialsOnlyPreFillThePrompt) {
  RequireCredentials(Proxy, "bob", "pw");
  Prompt.Give("bob", "pw");
  Probe("bob", "old");
  ASSERT_EQ(Prompt.Shown.size(), 1u);
  EXPECT_EQ(Prompt.Shown[0].UserName, "bob");
  EXPECT_EQ(Prompt.Shown[0].Password, "old");
  // The first HEAD carried no credentials.
  EXPECT_FALSE(Proxy.Requests().at(0).HasHeader("Proxy-Authorization"));
  EXPECT_EQ(Auth.ProxyPassword(), "pw");
}

TEST_F(ProxyProbe, CancelRaisesAndMarksTheUserCancelled) {
  RequireCredentials(Proxy, "alice", "right");
  Prompt.Cancel();
  try {
    Probe();
    // A probe that returns normally must fail the test too; without this line it would leave the
    // try block unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Failed to Proxy Authentication");
  }
  EXPECT_TRUE(Auth.UserCancelled());
  EXPECT_FALSE(Auth.CanProxyAuth());
  // No second request goes out once the user has cancelled.
  EXPECT_EQ(Heads(), 1u);
}

namespace {

// A probe that the proxy ends by refusing: the error, and what it left.
void ExpectRefusedProbe(TDSHTTPProxyAuth &auth, const std::function<void()> &probe) {
  try {
    probe();
    ADD_FAILURE() << "no error";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message(), "Failed to Proxy Authentication");
  }
  // The message is the same as for a cancel, so only these two flags tell the cases apart.
  EXPECT_TRUE(auth.CredentialsRefused());
  EXPECT_FALSE(auth.UserCancelled());
  EXPECT_FALSE(auth.CanProxyAuth());
}

} // namespace

TEST_F(ProxyProbe, PromptThatGivesTheRefusedAnswerAgainEndsTheProbeAtOnce) {
  // A proxy that refuses everyone, and a prompt with one fixed answer.
  Proxy.SetHandler([](const RecordedRequest &) {
    return TestHttpResponse::WithStatus(407).Header("Proxy-Authenticate", "Basic realm=\"proxy\"");
  });
  // More answers than needed are queued, so a probe that goes on too long shows in the count of
  // prompts and does not run out of answers.
  for (int i = 0; i < 10; ++i) Prompt.Give("alice", "fixed");
  ExpectRefusedProbe(Auth, [&] { Probe(); });
  // The first answer is tried and refused; the second is equal to it and ends the probe, where a
  // differing one would get a third prompt.
  EXPECT_EQ(Prompt.Shown.size(), 2u);
  EXPECT_EQ(Auth.ProxyPassword(), "");
}

TEST_F(ProxyProbe, ThreeRefusedAnswersInARowEndTheProbe) {
  RequireCredentials(Proxy, "alice", "right");
  // Each password differs, so the rule for a repeated answer cannot end the probe before the limit
  // of three.
  for (int i = 0; i < 10; ++i) Prompt.Give("alice", "wrong" + std::to_string(i));
  ExpectRefusedProbe(Auth, [&] { Probe(); });
  EXPECT_EQ(Prompt.Shown.size(), 3u);
  // Every answer was tried at the proxy.
  std::set<std::string> tried;
  for (const auto &r : Proxy.Requests())
    if (r.HasHeader("Proxy-Authorization")) tried.insert(r.Header("Proxy-Authorization"));
  EXPECT_EQ(tried, (std::set<std::string>{BasicOf("alice", "wrong0"), BasicOf("alice", "wrong1"),
                                          BasicOf("alice", "wrong2")}));
}

TEST_F(ProxyProbe, AnswerTakenAfterTwoRefusalsAndTheSameUserWithAnotherPasswordIsANewAnswer) {
  RequireCredentials(Proxy, "alice", "right");
  Prompt.Give("alice", "wrong");
  Prompt.Give("alice", "wrong2");
  Prompt.Give("alice", "right");
  Probe();
  // The third answer is still allowed: the limit ends a probe after three refusals, not at the
  // third prompt.
  EXPECT_TRUE(Auth.CanProxyAuth());
  EXPECT_FALSE(Auth.CredentialsRefused());
  EXPECT_EQ(Auth.ProxyPassword(), "right");
  EXPECT_EQ(Prompt.Shown.size(), 3u);

  // The count starts again with each probe; an answer refused before is a
  // new answer in the next one.
  Prompt.Answers.clear();
  // Both lists are emptied so that the count at the end covers the second probe alone.
  Prompt.Shown.clear();
  // "wrong2" was refused in the probe before. If that were remembered, this prompt would end the
  // probe instead of leading to a second one.
  Prompt.Give("alice", "wrong2");
  Prompt.Give("alice", "right");
  Probe();
  EXPECT_TRUE(Auth.CanProxyAuth());
  EXPECT_EQ(Prompt.Shown.size(), 2u);
}

TEST_F(ProxyProbe, CancelAfterARefusalIsStillACancel) {
  RequireCredentials(Proxy, "alice", "right");
  Prompt.Give("alice", "wrong");
  Prompt.Cancel();
  EXPECT_THROW(Probe(), Exception);
  // The last act decides: one refusal came first, but the probe was ended by the cancel.
  EXPECT_TRUE(Auth.UserCancelled());
  EXPECT_FALSE(Auth.CredentialsRefused());
  EXPECT_EQ(Prompt.Shown.size(), 2u);
}

// Only 407 asks for credentials. A 403 is taken as having got past the proxy's authentication,
// while 404, 405 and 502 raise with the code and its reason text.
TEST_F(ProxyProbe, ForbiddenCountsAsThroughOtherStatusesAreErrors) {
  struct Case {
    int status;
    std::string error; // empty: success
  } cases[] = {
      {403, ""},
      {204, ""},
      {405, "Receive HTTP Error in Proxy Authentication.  405 : Method Not Allowed"},
      {404, "Receive HTTP Error in Proxy Authentication.  404 : Not Found"},
      {502, "Receive HTTP Error in Proxy Authentication.  502 : Bad Gateway"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.status);
    TestHttpServer proxy;
    proxy.SetHandler([&](const RecordedRequest &) { return TestHttpResponse::WithStatus(c.status); });
    try {
      Auth.SetProxyInfo(Url, "127.0.0.1", proxy.Port(), "", "");
      // Reached only when nothing was raised, which is right just for the rows with an empty
      // error; in the handler below the comparison fails for those rows.
      EXPECT_EQ(c.error, "");
      EXPECT_TRUE(Auth.CanProxyAuth());
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), c.error);
      EXPECT_FALSE(Auth.CanProxyAuth());
    }
    EXPECT_FALSE(Auth.UserCancelled());
  }
}

TEST_F(ProxyProbe, UnreachableProxyIsTheClientsOwnError) {
  uint16_t port;
  {
    TestHttpServer gone;
    // The port is kept while the server goes out of scope, which leaves a port on which the probe
    // should find nobody listening.
    port = gone.Port();
  }
  // The client's exception comes through as it is, unlike a refusal, which raises "Failed to Proxy
  // Authentication".
  EXPECT_THROW(Auth.SetProxyInfo(Url, "127.0.0.1", port, "", ""), platform::EHttpRequestError);
}

// A real squid tunnels the probe to a real nginx whose certificate fails
// validation: the TLS exchange shows that the proxy let the request through.

TEST(ProxyProbeTls, CertificateFailureBehindTheProxyCountsAsThrough) {
  if (!testsupport::NginxServer::Available() || !testsupport::SquidServer::Available())
    GTEST_SKIP() << "nginx or squid is not installed";
  testenv::TempDir root;
  testenv::WriteFile(root / "a.txt", "secret page");
  testsupport::NginxOptions options;
  options.Tls = true;
  testsupport::NginxServer nginx(root.Path(), options);
  testsupport::SquidServer squid;
  CredentialPromptProbe prompt;
  TDSHTTPProxyAuth &auth = TDSHTTPProxyAuth::GetInstance();
  // Must return without raising, although the TLS handshake behind the proxy fails.
  auth.SetProxyInfo("https://localhost:" + std::to_string(nginx.Port()) + "/a.txt", "127.0.0.1", squid.Port(), "",
                    "");
  EXPECT_TRUE(auth.CanProxyAuth());
  EXPECT_FALSE(auth.UserCancelled());
  EXPECT_TRUE(prompt.Shown.empty());
  // Both servers are stopped before their logs are read, so that no entry is still to be written.
  nginx.Stop();
  squid.Stop();
  // The tunnel was made; the server never saw a request.
  ASSERT_FALSE(squid.AccessLog().empty());
  // For an https address the client asks the proxy for a tunnel and would send the HEAD only
  // inside it. The failed handshake comes before that, so nginx logs nothing.
  EXPECT_EQ(squid.AccessLog()[0].Method, "CONNECT");
  EXPECT_TRUE(nginx.AccessLog().empty());
}
