// Linux only: the proxy variables as the manual setting, and a configuration
// script named in them evaluated by libproxy (served by a loopback server).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Utils/Util.DSHTTPProxyU.h"
#include "platform/SystemProxy.h"
#include "support/EnvVar.h"
#include "support/TestHttpServer.h"

using testsupport::ScopedEnvVar;

namespace {

// Every proxy variable cleared for the test, then the given ones.
struct ProxyEnvironment {
  ScopedEnvVar v1{"http_proxy", std::nullopt}, v2{"HTTP_PROXY", std::nullopt}, v3{"https_proxy", std::nullopt},
      v4{"HTTPS_PROXY", std::nullopt}, v5{"no_proxy", std::nullopt}, v6{"NO_PROXY", std::nullopt},
      v7{"ftp_proxy", std::nullopt}, v8{"all_proxy", std::nullopt}, v9{"ALL_PROXY", std::nullopt};
};

platform::TSystemProxySettings Read() {
  platform::TSystemProxySettings s;
  EXPECT_TRUE(platform::TSystemProxyLayer().ReadUserSettings(s));
  return s;
}

} // namespace

TEST(SystemProxyPosix, VariablesAreTheManualSetting) {
  ProxyEnvironment clean;
  ScopedEnvVar http("http_proxy", std::string("http://user:pw@proxy.intra:3128/"));
  ScopedEnvVar https("HTTPS_PROXY", std::string("secure.intra:8443"));
  ScopedEnvVar bypass("no_proxy", std::string("localhost,.intra,10.*"));
  const auto s = Read();
  EXPECT_EQ(s.ProxyList, "http=proxy.intra:3128;https=secure.intra:8443");
  EXPECT_EQ(s.BypassList, "localhost;.intra;10.*");
  EXPECT_FALSE(s.AutoDetect);
  EXPECT_EQ(s.AutoConfigUrl, "");
}

TEST(SystemProxyPosix, LowerCaseComesFirstAndAPortIsImpliedByTheScheme) {
  ProxyEnvironment clean;
  ScopedEnvVar lower("http_proxy", std::string("http://lower"));
  ScopedEnvVar upper("HTTP_PROXY", std::string("upper:1"));
  EXPECT_EQ(Read().ProxyList, "http=lower:80");
}

TEST(SystemProxyPosix, NoVariableAsksTheDesktopThroughLibproxy) {
  ProxyEnvironment clean;
  const auto s = Read();
  EXPECT_TRUE(s.AutoDetect);
  EXPECT_EQ(s.ProxyList, "");
  std::string host;
  int32_t port = -1;
  EXPECT_FALSE(TDSHTTPProxyUtil::GetProxy("http://srv.test/x", host, port));
  EXPECT_EQ(host, "");
  EXPECT_EQ(port, 0);
}

TEST(SystemProxyPosix, ConfigurationScriptIsEvaluatedByLibproxy) {
  testsupport::TestHttpServer server;
  server.SetResponse("/proxy.pac",
                     testsupport::TestHttpResponse::Ok(
                         "function FindProxyForURL(url, host) {\n"
                         "  if (shExpMatch(host, \"*.direct.test\")) return \"DIRECT\";\n"
                         "  return \"PROXY pac-a.test:8080; PROXY pac-b.test:8081\";\n"
                         "}\n",
                         {{"Content-Type", "application/x-ns-proxy-autoconfig"}}));
  ProxyEnvironment clean;
  ScopedEnvVar http("http_proxy", "pac+" + server.Url("/proxy.pac"));
  const auto s = Read();
  EXPECT_EQ(s.AutoConfigUrl, server.Url("/proxy.pac"));
  EXPECT_EQ(s.ProxyList, "");

  std::string host;
  int32_t port = 0;
  EXPECT_TRUE(TDSHTTPProxyUtil::GetProxy("http://srv.test/x", host, port));
  EXPECT_EQ(host, "pac-a.test");
  EXPECT_EQ(port, 8080);
  host.clear();
  EXPECT_FALSE(TDSHTTPProxyUtil::GetProxy("http://a.direct.test/x", host, port));
  EXPECT_EQ(host, "");
  EXPECT_GE(server.RequestCount("/proxy.pac"), 1u);
}

// The configuration script comes from the network: libproxy runs it in a
// child process that is ended past its time, memory or answer limits, and
// the query then counts as failed, so the manual setting is taken.

namespace {

// The real configuration with lower limits for the script, and a manual
// setting beside the script (as Windows keeps both; the variables of Linux
// name either a script or a proxy for a scheme).
class LimitedScripts : public platform::TSystemProxyLayer {
public:
  explicit LimitedScripts(platform::TProxyScriptLimits limits = platform::TProxyScriptLimits())
      : FLimits(limits), FUse(*this) {}
  platform::TProxyScriptLimits ScriptLimits() const override { return FLimits; }
  bool ReadUserSettings(platform::TSystemProxySettings &settings) override {
    if (!platform::TSystemProxyLayer::ReadUserSettings(settings)) return false;
    settings.ProxyList = "manual.test:3128";
    return true;
  }

private:
  platform::TProxyScriptLimits FLimits;
  TScopedLayer<platform::TSystemProxyLayer> FUse;
};

platform::TProxyScriptLimits Limits(uint32_t timeMs, uint64_t memoryMiB, size_t answerBytes = 64 << 10) {
  platform::TProxyScriptLimits limits;
  limits.TimeMs = timeMs;
  limits.MemoryBytes = memoryMiB << 20;
  limits.AnswerBytes = answerBytes;
  return limits;
}

std::string Script(const std::string &body) { return "function FindProxyForURL(url, host) {\n" + body + "\n}\n"; }

// A script served by a loopback server, named by http_proxy.
struct ServedScript {
  testsupport::TestHttpServer Server;
  ProxyEnvironment Clean;
  std::optional<ScopedEnvVar> Http;
  explicit ServedScript(testsupport::TestHttpResponse response) {
    Server.SetResponse("/proxy.pac", std::move(response));
    Http.emplace("http_proxy", "pac+" + Server.Url("/proxy.pac"));
  }
  explicit ServedScript(const std::string &script)
      : ServedScript(testsupport::TestHttpResponse::Ok(script,
                                                       {{"Content-Type", "application/x-ns-proxy-autoconfig"}})) {}

  // The automatic query's answer; false when it failed.
  bool Query(std::string &proxyList) {
    std::string bypass;
    return TLayer<platform::TSystemProxyLayer>::Current().QueryAutomatic("http://srv.test/x", false,
                                                                         Server.Url("/proxy.pac"), proxyList, bypass);
  }
  // What the discovery gives for the address.
  std::string Proxy() {
    std::string host;
    int32_t port = 0;
    TDSHTTPProxyUtil::GetProxy("http://srv.test/x", host, port);
    return host.empty() ? std::string("none") : host + ":" + std::to_string(port);
  }
};

} // namespace

TEST(ProxyScriptLimits, DefaultsAreTheNamedConstants) {
  const platform::TProxyScriptLimits limits = platform::TSystemProxyLayer().ScriptLimits();
  EXPECT_EQ(limits.TimeMs, platform::kProxyScriptTimeLimitMs);
  EXPECT_EQ(limits.MemoryBytes, platform::kProxyScriptMemoryLimit);
  EXPECT_EQ(limits.AnswerBytes, platform::kProxyScriptAnswerLimit);
}

TEST(ProxyScriptLimits, ScriptThatNeverEndsIsStoppedAndTheManualSettingTaken) {
  LimitedScripts limited(Limits(1000, 256));
  ServedScript served(Script("while (true) {}"));
  std::string list = "x";
  EXPECT_FALSE(served.Query(list));
  EXPECT_EQ(list, "");
  EXPECT_EQ(served.Proxy(), "manual.test:3128");
  EXPECT_GE(served.Server.RequestCount("/proxy.pac"), 1u);
}

TEST(ProxyScriptLimits, ScriptDownloadThatNeverEndsIsStopped) {
  LimitedScripts limited(Limits(1000, 256));
  testsupport::TestHttpResponse stalled = testsupport::TestHttpResponse::Ok("");
  stalled.FaultKind = testsupport::TestHttpResponse::Fault::StallBeforeResponse;
  ServedScript served(stalled);
  EXPECT_EQ(served.Proxy(), "manual.test:3128");
}

TEST(ProxyScriptLimits, ScriptThatTakesTooMuchMemoryIsStopped) {
  // About 200 MiB of strings, then an answer: too much under 32 MiB, enough
  // under 1 GiB. The time limit is far away; only the memory stops it.
  const std::string script =
      Script("var kept = [];\n"
             "for (var i = 0; i < 2000000; i++) kept.push(\"padding-padding-padding-padding-padding-\" + i);\n"
             "return kept.length > 0 ? \"PROXY big.test:8080\" : \"DIRECT\";");
  {
    LimitedScripts limited(Limits(120000, 32));
    ServedScript served(script);
    EXPECT_EQ(served.Proxy(), "manual.test:3128");
  }
  {
    LimitedScripts limited(Limits(120000, 1024));
    ServedScript served(script);
    EXPECT_EQ(served.Proxy(), "big.test:8080");
  }
}

TEST(ProxyScriptLimits, StringThatDoublesWithoutEndIsStoppedByTheMemoryLimit) {
  LimitedScripts limited(Limits(120000, 64));
  ServedScript served(Script("var s = \"x\";\n"
                             "while (true) { s = s + s; s.charAt(s.length - 1); }"));
  EXPECT_EQ(served.Proxy(), "manual.test:3128");
}

TEST(ProxyScriptLimits, HugeAnswerIsRefused) {
  // 64 Ki entries of "PROXY a.test:1; ": libproxy's list is far longer than
  // the answer limit.
  const std::string script = Script("var s = \"PROXY huge.test:1; \";\n"
                                    "for (var i = 0; i < 16; i++) s = s + s;\n"
                                    "return s;");
  {
    LimitedScripts limited(Limits(30000, 256, 4096));
    ServedScript served(script);
    std::string list;
    EXPECT_FALSE(served.Query(list));
    EXPECT_EQ(served.Proxy(), "manual.test:3128");
  }
  // The default limit takes a long list that fits.
  LimitedScripts limited(Limits(30000, 256));
  ServedScript served(Script("return \"PROXY a.test:1; PROXY b.test:2; PROXY c.test:3\";"));
  std::string list;
  EXPECT_TRUE(served.Query(list));
  EXPECT_EQ(list, "a.test:1;b.test:2;c.test:3");
}

TEST(ProxyScriptLimits, NormalScriptStillAnswersWithinTheLimits) {
  LimitedScripts defaults;
  ServedScript served(Script("if (shExpMatch(host, \"*.direct.test\")) return \"DIRECT\";\n"
                             "return \"PROXY pac.test:8080\";"));
  std::string list;
  EXPECT_TRUE(served.Query(list));
  EXPECT_EQ(list, "pac.test:8080");
  EXPECT_EQ(served.Proxy(), "pac.test:8080");
  std::string host;
  int32_t port = 0;
  EXPECT_FALSE(TDSHTTPProxyUtil::GetProxy("http://a.direct.test/x", host, port));
}

TEST(ProxyScriptLimits, ScriptThatIsNoScriptFailsAsLibproxyHasIt) {
  struct Case {
    const char *name;
    std::string script;
    std::string proxy; // what the discovery gives
  } cases[] = {
      {"not JavaScript", "this is { not javascript", "manual.test:3128"},
      // Scripts that libproxy cannot use otherwise, or that answer nonsense:
      // libproxy makes that a direct connection.
      {"binary bytes", std::string("\x00\xFF\xFE\x01\x7F garbage", 13), "none"},
      {"a number", Script("return 42;"), "none"},
      {"an error thrown", Script("throw \"no\";"), "none"},
      {"garbage text", Script("return \"GARBAGE;;PROXY\";"), "none"},
      {"a proxy without a port", Script("return \"PROXY justhost\";"), "justhost:80"},
  };
  LimitedScripts defaults;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ServedScript served(c.script);
    EXPECT_EQ(served.Proxy(), c.proxy);
  }
}
