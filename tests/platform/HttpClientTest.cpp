// The platform HTTP client against the loopback test server.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "platform/HttpClient.h"
#include "support/EnvVar.h"
#include "support/NginxServer.h"
#include "support/TestHttpServer.h"
#include "support/UserAgentProbe.h"

using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

// Appends whatever arrives, so the text of several requests adds up unless a test clears it in
// between.
class StringSink : public platform::HttpBodySink {
public:
  std::string Text;
  void Write(const void *data, size_t size) override { Text.append(static_cast<const char *>(data), size); }
};

// The arguments of one call of the receive callback, kept so that the first and the last call can
// be compared after the request.
struct Report {
  int64_t ContentLength;
  int64_t ReadCount;
};

} // namespace

TEST(HttpClient, NamedHeadersAreSentUntilCleared) {
  TestHttpServer server;
  server.SetResponse("/h", TestHttpResponse::Ok("x"));
  auto http = platform::CreateHttpClient();
  StringSink sink;
  http->SetCustomHeader("If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT");
  http->SetCustomHeader("X-Probe", "one");
  // Setting a name again replaces its value: the server is to see "two", not both.
  http->SetCustomHeader("X-Probe", "two");
  http->Get(server.Url("/h"), sink);
  // An empty value takes the header off the next request altogether; X-Probe, which was not
  // touched, is still sent.
  http->SetCustomHeader("If-Modified-Since", "");
  EXPECT_EQ(http->CustomHeader("If-Modified-Since"), "");
  http->Get(server.Url("/h"), sink);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(requests[0].Header("X-Probe"), "two");
  EXPECT_FALSE(requests[1].HasHeader("If-Modified-Since"));
  EXPECT_TRUE(requests[1].HasHeader("X-Probe"));
}

TEST(HttpClient, TheUserAgentNamesTheProgramItsVersionTheSystemAndTheArchitecture) {
  const std::string agent = platform::HttpUserAgent();
  EXPECT_EQ(agent, testsupport::ExpectedUserAgent());
  // rfind from position 0 can match only at the start, so this asks whether the agent begins with
  // the program and its version.
  EXPECT_EQ(agent.rfind(std::string("Haulkit/") + HAULO_PROJECT_VERSION + " (", 0), 0u) << agent;
  // One header line: nothing a server or a log could split it at.
  for (const char c : agent) EXPECT_TRUE(c >= ' ' && c < 0x7F) << agent;
  EXPECT_EQ(std::count(agent.begin(), agent.end(), ';'), 1) << agent;
}

TEST(HttpClient, EveryRequestCarriesTheUserAgent) {
  TestHttpServer server;
  server.SetResponse("/get", TestHttpResponse::Ok("body"));
  server.SetResponse("/moved", TestHttpResponse::Redirect(302, server.Url("/get")));
  auto http = platform::CreateHttpClient();
  http->SetCustomHeader("If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT");
  StringSink sink;
  // One client sends all of these, so the agent must hold for both methods and also for the
  // request the client makes by itself when it follows the redirect.
  http->Get(server.Url("/get"), sink);
  http->Head(server.Url("/get"));
  http->Get(server.Url("/moved"), sink);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u); // GET, HEAD, the redirect and where it leads
  for (const auto &r : requests) EXPECT_EQ(r.Header("User-Agent"), platform::HttpUserAgent()) << r.Method << " " << r.Target;
}

TEST(HttpClient, TheUserAgentGoesToAProxyAndIntoItsTunnelRequest) {
  TestHttpServer proxy;
  // Plays the proxy for both kinds of traffic: plain requests are answered directly, while a
  // CONNECT, which asks for a tunnel to an https address, is refused.
  proxy.SetHandler([](const testsupport::RecordedRequest &request) {
    if (request.Method != "CONNECT") return TestHttpResponse::Ok("through the proxy");
    // Closed at once: Wine's WinHTTP would otherwise wait for the TLS handshake.
    TestHttpResponse refusal = TestHttpResponse::WithStatus(403, "no tunnel");
    refusal.CloseConnection = true;
    return refusal;
  });
  auto http = platform::CreateHttpClient();
  http->SetTimeouts({5000, 5000});
  platform::HttpProxySettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  http->SetProxy(settings);
  StringSink sink;
  // Names under .invalid never resolve, so an answer can only have come from the proxy.
  EXPECT_EQ(http->Get("http://origin.invalid/file.bin", sink).StatusCode, 200);
  EXPECT_EQ(http->Head("http://origin.invalid/file.bin").StatusCode, 200);
  try {
    http->Get("https://origin.invalid/file.bin", sink); // refused: a status or a failed request
  } catch (const Exception &) {
  }
  const auto requests = proxy.Requests();
  std::vector<std::string> methods;
  for (const auto &r : requests) {
    methods.push_back(r.Method);
    // The CONNECT is a request of its own, sent to the proxy before any tunnel exists, so it has
    // to carry the agent separately from the request meant for the origin.
    EXPECT_EQ(r.Header("User-Agent"), platform::HttpUserAgent()) << r.Method << " " << r.Target;
  }
  // The exact list also shows that the refused tunnel was not tried a second time.
  EXPECT_EQ(methods, (std::vector<std::string>{"GET", "HEAD", "CONNECT"}));
}

TEST(HttpClient, StatusTextAndHeadersOfTheResponse) {
  TestHttpServer server;
  TestHttpResponse r = TestHttpResponse::WithStatus(405, "refused");
  // Not the standard phrase for 405, so the text must come from the response line and not from a
  // table in the client.
  r.Reason = "Method Not Allowed Here";
  // The value has a colon and a space of its own: only the first colon may part the name from the
  // value.
  r.Header("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT").Header("X-Two", "a: b");
  server.SetResponse("/s", r);
  auto http = platform::CreateHttpClient();
  StringSink sink;
  const auto response = http->Get(server.Url("/s"), sink);
  // An error status is an ordinary result: nothing is thrown and the body still reaches the sink.
  EXPECT_EQ(response.StatusCode, 405);
  EXPECT_EQ(response.StatusText, "Method Not Allowed Here");
  // Asked for in lower case, since header names are compared without regard to case.
  EXPECT_EQ(response.HeaderValue("last-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(response.HeaderValue("X-Two"), "a: b");
  EXPECT_EQ(sink.Text, "refused");
}

TEST(HttpClient, HeadSendsNoBodyAndReportsNothing) {
  TestHttpServer server;
  server.SetResponse("/h", TestHttpResponse::Ok("not sent for HEAD"));
  auto http = platform::CreateHttpClient();
  int reports = 0;
  // The answer to a HEAD may declare a length although no body follows; that alone must not set
  // off the callback.
  http->SetOnReceiveData([&](int64_t, int64_t, bool &) { ++reports; });
  const auto response = http->Head(server.Url("/h"));
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(server.Requests().at(0).Method, "HEAD");
  EXPECT_EQ(reports, 0);
}

TEST(HttpClient, ReceiveCallbackSeesTheDeclaredLengthOrMinusOne) {
  TestHttpServer server;
  server.SetResponse("/known", TestHttpResponse::Ok("12345"));
  TestHttpResponse unknown = TestHttpResponse::Ok("abc");
  // Without the header the client cannot know the length in advance and reports -1 for it.
  unknown.OmitContentLength = true;
  server.SetResponse("/unknown", unknown);
  server.SetResponse("/error", TestHttpResponse::WithStatus(500, "body of an error"));
  auto http = platform::CreateHttpClient();
  std::vector<Report> reports;
  http->SetOnReceiveData([&](int64_t length, int64_t count, bool &abort) {
    reports.push_back({length, count});
    EXPECT_FALSE(abort);
  });
  StringSink sink;
  http->Get(server.Url("/known"), sink);
  // At least two reports: one with count 0 before the body and one or more as it arrives. How many
  // there are depends on how the bytes come in, so only the first and the last are checked.
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().ContentLength, 5);
  EXPECT_EQ(reports.front().ReadCount, 0);
  EXPECT_EQ(reports.back().ReadCount, 5);

  reports.clear();
  http->Get(server.Url("/unknown"), sink);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().ContentLength, -1);
  EXPECT_EQ(reports.back().ReadCount, 3);

  reports.clear();
  http->Get(server.Url("/error"), sink);
  // The callback follows the body of a successful answer only; the 500 brings a body too, yet no
  // report.
  EXPECT_TRUE(reports.empty());
}

// The body reaches the sink as it arrives, in blocks of at most 256 KiB,
// never gathered whole first: with or without a declared length.
TEST(HttpClient, BodiesArriveWholeInBlocksOfAtMostTheReceiveBlock) {
  constexpr size_t kBlock = 256 * 1024;
  // Besides the text it keeps the number of writes and the largest one, from which the block limit
  // is checked below.
  class BlockSink : public platform::HttpBodySink {
  public:
    std::string Text;
    size_t Writes = 0, Largest = 0;
    void Write(const void *data, size_t size) override {
      Text.append(static_cast<const char *>(data), size);
      ++Writes;
      Largest = std::max(Largest, size);
    }
  };
  TestHttpServer server;
  auto http = platform::CreateHttpClient();
  for (const bool declared : {true, false}) {
    // One byte, both sides of the block limit and the limit itself, and a body of twelve blocks
    // and 7 bytes (3145735) that has to be split many times.
    for (const size_t size : {size_t{1}, kBlock - 1, kBlock, kBlock + 1, 3 * kBlock * 4 + 7}) {
      std::string body(size, '\0');
      // The i * 7 term repeats every 26 bytes and i / 4096 moves the pattern on by one letter
      // every 4096 bytes, so a block that is lost, doubled or out of place changes the text.
      // Body[1] is 'h', and body[4096] is 'v' where the first term alone would give 'u'.
      for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
      TestHttpResponse response = TestHttpResponse::Ok(body);
      response.OmitContentLength = !declared;
      server.SetResponse("/b", response);
      // Below any real count, so that a first report of 0 passes; from then on the count may not
      // fall.
      int64_t lastCount = -1;
      http->SetOnReceiveData([&](int64_t, int64_t count, bool &) {
        EXPECT_GE(count, lastCount);
        lastCount = count;
      });
      BlockSink sink;
      http->Get(server.Url("/b"), sink);
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both bodies, up to 3 MB each,
      // on a failure.
      EXPECT_TRUE(sink.Text == body) << size << (declared ? " declared" : " undeclared");
      EXPECT_LE(sink.Largest, kBlock) << size;
      // The size divided by the block and rounded up is the fewest writes that can hold the body:
      // 262145 bytes need (262145 + 262143) / 262144 = 2.
      EXPECT_GE(sink.Writes, (size + kBlock - 1) / kBlock) << size;
      EXPECT_EQ(lastCount, static_cast<int64_t>(size)) << size;
    }
  }
}

TEST(HttpClient, AbortFromTheCallbackEndsTheTransfer) {
  TestHttpServer server;
  server.SetResponse("/big", TestHttpResponse::Ok(std::string(1 << 20, 'q')));
  auto http = platform::CreateHttpClient();
  // Lets the first report with count 0 pass and aborts once bytes have arrived, so the transfer is
  // broken off in the middle and not before it begins.
  http->SetOnReceiveData([](int64_t, int64_t count, bool &abort) { abort = count > 0; });
  StringSink sink;
  EXPECT_THROW(http->Get(server.Url("/big"), sink), platform::EHttpClientError);
  // Some of the body may have been written before the abort, so the sink need not be empty, only
  // short of the full 1 MiB.
  EXPECT_LT(sink.Text.size(), size_t{1} << 20);
}

TEST(HttpClient, RedirectsFollowOnlyWhenSwitchedOn) {
  TestHttpServer server;
  server.SetResponse("/a", TestHttpResponse::Redirect(301, server.Url("/b")));
  server.SetResponse("/b", TestHttpResponse::Ok("target"));
  auto http = platform::CreateHttpClient();
  StringSink sink;
  http->SetHandleRedirects(false);
  EXPECT_EQ(http->Get(server.Url("/a"), sink).StatusCode, 301);
  http->SetHandleRedirects(true);
  // The redirect that was not followed is an answer in its own right and may have left its body in
  // the sink.
  sink.Text.clear();
  EXPECT_EQ(http->Get(server.Url("/a"), sink).StatusCode, 200);
  EXPECT_EQ(sink.Text, "target");
}

// Each redirect is shown before it is followed, as the address it leads to
// (relative ones resolved, dot segments removed); the request ends with the
// listener's error when it refuses one, and nothing is asked of its target.
TEST(HttpClient, EveryRedirectIsShownFirstAndARefusedOneIsNotFollowed) {
  // Two servers on different ports, so the chain also leaves the address it started from.
  TestHttpServer server, other;
  // Relative to /app/a this is /app/b/../c?x=1, which the listener must see as /app/c?x=1.
  server.SetResponse("/app/a", TestHttpResponse::Redirect(302, "b/../c?x=1"));
  server.SetResponse("/app/c", TestHttpResponse::Redirect(307, other.Url("/d")));
  // Relative again, but now to the second server: /e has to be resolved against the address that
  // sent the redirect, not the one first asked for.
  other.SetResponse("/d", TestHttpResponse::Redirect(301, "/e"));
  other.SetResponse("/e", TestHttpResponse::Ok("there"));
  auto http = platform::CreateHttpClient();
  http->SetCustomHeader("If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT");
  std::vector<std::string> seen;
  http->SetOnRedirect([&](const std::string &target) { seen.push_back(target); });
  StringSink sink;
  const auto response = http->Get(server.Url("/app/a"), sink);
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(sink.Text, "there") << "no redirect's body is part of the answer";
  // Three redirects, three calls, each with a full address and in the order they were met.
  EXPECT_EQ(seen, (std::vector<std::string>{server.Url("/app/c?x=1"), other.Url("/d"), other.Url("/e")}));
  ASSERT_EQ(other.RequestCount("/e"), 1u);
  EXPECT_EQ(other.Requests().back().Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT")
      << "the request's headers go with it";

  // A type the client knows nothing of: the test passes only if the listener's exception comes out
  // of Get as it was thrown, not turned into an error of the client.
  struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  seen.clear();
  http->SetOnRedirect([&](const std::string &target) {
    seen.push_back(target);
    // Only addresses of the first server are let through: the hop to /app/c passes and the one to
    // the second server is refused.
    if (target.rfind(server.BaseUrl(), 0) != 0) throw Refused(target);
  });
  sink.Text.clear();
  // The first half of the test has already asked the second server, so the count is compared with
  // its state now and not with 0.
  const size_t before = other.RequestCount();
  EXPECT_THROW(http->Get(server.Url("/app/a"), sink), Refused);
  EXPECT_EQ(seen, (std::vector<std::string>{server.Url("/app/c?x=1"), other.Url("/d")}));
  EXPECT_EQ(other.RequestCount(), before) << "the refused target was not asked";
  EXPECT_EQ(sink.Text, "");

  // Redirects switched off: nothing to show.
  seen.clear();
  http->SetHandleRedirects(false);
  EXPECT_EQ(http->Get(server.Url("/app/a"), sink).StatusCode, 302);
  EXPECT_TRUE(seen.empty());
  // With a listener, the limit of redirects still holds.
  http->SetHandleRedirects(true);
  http->SetOnRedirect([](const std::string &) {});
  server.SetResponse("/loop", TestHttpResponse::Redirect(302, "/loop"));
  // The first request and three followed redirects make 4 requests at most; the listener accepts
  // everything, so only the limit ends the loop.
  http->SetMaxRedirects(3);
  EXPECT_THROW(http->Get(server.Url("/loop"), sink), platform::EHttpClientError);
  EXPECT_LE(server.RequestCount("/loop"), 4u);
}

TEST(HttpClient, ProxyCredentialsAnswerTheProxyChallengeOnly) {
  TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &request) {
    // Any credentials are let in here; whether they are the right ones is checked on the recorded
    // request below.
    if (request.HasHeader("Proxy-Authorization")) return TestHttpResponse::Ok("through the proxy");
    TestHttpResponse challenge = TestHttpResponse::WithStatus(407, "who are you");
    challenge.Header("Proxy-Authenticate", "Basic realm=\"test\"");
    return challenge;
  });
  auto http = platform::CreateHttpClient();
  platform::HttpProxySettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  settings.UserName = "user1";
  // The colon in the password must survive: Basic joins name and password with a colon and the
  // first one separates them, which gives user1:pa:ss.
  settings.Password = "pa:ss";
  http->SetProxy(settings);
  StringSink sink;
  const auto response = http->Get("http://origin.invalid/file.bin", sink);
  EXPECT_EQ(response.StatusCode, 200);
  EXPECT_EQ(sink.Text, "through the proxy");
  const auto requests = proxy.Requests();
  // The first request comes without credentials and is challenged with 407; a client that sent
  // them unasked would make only one request and fail here.
  ASSERT_GE(requests.size(), 2u);
  const auto &last = requests.back();
  // The absolute form of a request to a proxy (WinHTTP may name the port).
  EXPECT_EQ(last.Target.rfind("http://origin.invalid", 0), 0u) << last.Target;
  EXPECT_NE(last.Target.find("/file.bin"), std::string::npos) << last.Target;
  EXPECT_EQ(last.Header("Proxy-Authorization"), "Basic " + EncodeBase64(TBytes{'u', 's', 'e', 'r', '1', ':', 'p', 'a', ':', 's', 's'}));
  // Authorization is meant for the origin server, so the proxy's credentials must not turn up
  // under that name in any request.
  for (const auto &r : requests) EXPECT_FALSE(r.HasHeader("Authorization"));
}

TEST(HttpClient, GivenProxyHoldsForTheHostsOfTheNoProxyVariable) {
  // Whether an address goes through the proxy is decided before the client
  // is given one; the variables (matched in any case by libcurl) change
  // nothing then.
  testsupport::ScopedEnvVar lower("no_proxy", std::string("origin.invalid,ORIGIN2.invalid,127.0.0.1,*"));
  testsupport::ScopedEnvVar upper("NO_PROXY", std::string("origin.invalid,origin2.invalid"));
  TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) { return TestHttpResponse::Ok("through the proxy"); });
  auto http = platform::CreateHttpClient();
  platform::HttpProxySettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  http->SetProxy(settings);
  // Both hosts are named in the variables as exempt from a proxy. As neither resolves, a request
  // that bypassed the proxy would fail instead of returning 200.
  for (const char *url : {"http://origin.invalid/a", "http://origin2.invalid/b"}) {
    SCOPED_TRACE(url);
    StringSink sink;
    EXPECT_EQ(http->Get(url, sink).StatusCode, 200);
    EXPECT_EQ(sink.Text, "through the proxy");
    EXPECT_EQ(http->Head(url).StatusCode, 200);
  }
  // GET and HEAD for each of the two addresses.
  EXPECT_EQ(proxy.RequestCount(), 4u);
}

TEST(HttpClient, ConnectionIsReusedBetweenRequests) {
  TestHttpServer server;
  server.SetResponse("/r", TestHttpResponse::Ok("again"));
  auto http = platform::CreateHttpClient();
  StringSink sink;
  for (int i = 0; i < 5; ++i) http->Get(server.Url("/r"), sink);
  // Five requests over one connection: the client has to keep it open after each answer and use it
  // again for the next.
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST(HttpClient, ProxyRefusingTheTunnelAnswersWithItsStatus) {
  // Wine's WinHTTP starts TLS over the proxy's refusal instead of reporting it.
  if (testsupport::RunningUnderWine()) GTEST_SKIP() << "Wine does not report a refused tunnel";
  TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) {
    // Refused with 407 whether or not credentials are sent, so those given below do not help and
    // the refusal is the final answer.
    TestHttpResponse refusal = TestHttpResponse::WithStatus(407, "no tunnel for you");
    refusal.Header("Proxy-Authenticate", "Basic realm=\"test\"");
    return refusal;
  });
  auto http = platform::CreateHttpClient();
  platform::HttpProxySettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  settings.UserName = "user1";
  settings.Password = "secret";
  http->SetProxy(settings);
  StringSink sink;
  // The status comes from the proxy, yet it is returned like that of any other answer and not
  // thrown.
  EXPECT_EQ(http->Get("https://origin.invalid/file.bin", sink).StatusCode, 407);
  const auto requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].Method, "CONNECT");
}

TEST(HttpClient, TunnelThatOpensAndThenStaysSilentIsARequestFailure) {
  // The proxy's "200" to CONNECT is no answer of the server: a time-out after
  // it still happens while waiting for the response.
  TestHttpServer proxy;
  proxy.SetHandler([](const testsupport::RecordedRequest &) { return TestHttpResponse::WithStatus(200); });
  auto http = platform::CreateHttpClient();
  // Kept short because the test has to sit through the time-out.
  http->SetTimeouts({1000, 1000});
  platform::HttpProxySettings settings;
  settings.Host = "127.0.0.1";
  settings.Port = proxy.Port();
  http->SetProxy(settings);
  StringSink sink;
  // Passes only on a send or receive failure: the general handler turns every other Exception into
  // a test failure, and so does returning normally.
  try {
    http->Get("https://origin.invalid/file.bin", sink);
    ADD_FAILURE() << "no error";
  } catch (const platform::EHttpRequestError &) {
  } catch (const Exception &e) {
    ADD_FAILURE() << "not a send/receive failure: " << e.Message();
  }
  // Shows that the failure came after the tunnel was asked for, not from a proxy that was never
  // reached.
  ASSERT_FALSE(proxy.Requests().empty());
  EXPECT_EQ(proxy.Requests()[0].Method, "CONNECT");
}
