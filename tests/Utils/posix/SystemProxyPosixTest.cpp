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
