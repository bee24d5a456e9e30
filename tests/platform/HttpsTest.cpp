// TLS against a real nginx with a self-signed certificate: the client never
// accepts it silently; only its callback can.
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"
#include "transfer/FileDownLoaderU.h"

using testsupport::NginxOptions;
using testsupport::NginxServer;

namespace {

// Also serves as proof of a refusal: text that stays empty means no byte of a body was handed
// over.
class StringSink : public platform::HttpBodySink {
public:
  std::string Text;
  void Write(const void *data, size_t size) override { Text.append(static_cast<const char *>(data), size); }
};

NginxOptions TlsOptions(bool requestClientCertificate) {
  NginxOptions options;
  options.Tls = true;
  options.RequestClientCertificate = requestClientCertificate;
  return options;
}

// Gives each test its own folder for nginx to serve, holding one known file. The skip in SetUp
// keeps the test body from running at all where nginx is missing.
class HttpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!NginxServer::Available()) GTEST_SKIP() << "nginx is not installed";
    testenv::WriteFile(Root / "a.txt", "over tls");
  }
  testenv::TempDir Root;
};

} // namespace

TEST_F(HttpsTest, SelfSignedCertificateIsRefused) {
  NginxServer nginx(Root.Path(), TlsOptions(false));
  auto http = platform::CreateHttpClient();
  int calls = 0;
  std::string host;
  // Refuses on purpose and counts the calls: one request asks once, and it is told the host it was
  // connecting to.
  http->SetOnValidateServerCertificate([&](const platform::HttpCertificateInfo &info, bool &accepted) {
    ++calls;
    host = info.Host;
    accepted = false;
  });
  StringSink sink;
  EXPECT_THROW(http->Get(nginx.Url("/a.txt"), sink), platform::EHttpCertificateError);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(sink.Text, "");

  // Without a callback nobody can accept the certificate, so the outcome is the same error.
  auto plain = platform::CreateHttpClient();
  EXPECT_THROW(plain->Get(nginx.Url("/a.txt"), sink), platform::EHttpCertificateError);
  // Stopped before the log is read, so that nothing is still being written to it. The empty log
  // shows that neither client sent its request after the certificate was refused.
  nginx.Stop();
  EXPECT_TRUE(nginx.AccessLog().empty());
}

TEST_F(HttpsTest, CertificateAcceptedByTheCallbackGoesOn) {
  NginxServer nginx(Root.Path(), TlsOptions(false));
  auto http = platform::CreateHttpClient();
  http->SetOnValidateServerCertificate([](const platform::HttpCertificateInfo &, bool &accepted) { accepted = true; });
  StringSink sink;
  EXPECT_EQ(http->Get(nginx.Url("/a.txt"), sink).StatusCode, 200);
  EXPECT_EQ(sink.Text, "over tls");
}

TEST_F(HttpsTest, DownloadOverARefusedCertificateIsNotRetried) {
  NginxServer nginx(Root.Path(), TlsOptions(false));
  testenv::TempDir local;
  const std::string target = PathUtf8(local / "a.txt");
  // Built without a client that accepts the certificate, so the handshake fails before any content
  // arrives.
  TFileDownLoader loader;
  TDownloadOption option;
  option.FRetryCount = 5;
  EXPECT_THROW(loader.DownloadFile(nginx.Url("/a.txt"), target, &option), platform::EHttpRequestError);
  EXPECT_FALSE(platform::FileExists(target));
  // The name a partial download would have: neither the file nor a remnant of it may stay behind.
  EXPECT_FALSE(platform::FileExists(target + ".tmp"));
}

TEST_F(HttpsTest, ClientCertificateRequestEndsTheRequestWhenSomeoneListens) {
  // Wine's WinHTTP never reports the server's request for a certificate.
  if (testsupport::RunningUnderWine()) GTEST_SKIP() << "Wine does not report a client-certificate request";
  // The server asks for a client certificate but does not insist on one, as the last request of
  // this test shows by getting 200 without any.
  NginxServer nginx(Root.Path(), TlsOptions(true));
  auto accept = [](const platform::HttpCertificateInfo &, bool &accepted) { accepted = true; };
  auto listening = platform::CreateHttpClient();
  // The server's own certificate is accepted in both halves, so the error below can only be about
  // the client's.
  listening->SetOnValidateServerCertificate(accept);
  int asked = 0;
  // Having a listener is what ends the request: it is told once, and then Get throws.
  listening->SetOnNeedClientCertificate([&](const std::string &) { ++asked; });
  StringSink sink;
  EXPECT_THROW(listening->Get(nginx.Url("/a.txt"), sink), platform::EHttpCertificateError);
  EXPECT_EQ(asked, 1);

  auto plain = platform::CreateHttpClient();
  plain->SetOnValidateServerCertificate(accept);
  // With nobody listening, the request goes on without a certificate and is answered.
  EXPECT_EQ(plain->Get(nginx.Url("/a.txt"), sink).StatusCode, 200);
}

TEST_F(HttpsTest, ServerThatSpeaksOnlyTls13IsReached) {
  // Wine 8's WinHTTP takes the TLS 1.3 flag (its trace shows the session
  // option 0x2800) but asks its secure channel for TLS 1.2 alone
  // (grbitEnabledProtocols 0x800), though GnuTLS beneath offers 1.3.
  if (testsupport::RunningUnderWine()) GTEST_SKIP() << "Wine's WinHTTP asks its secure channel for TLS 1.2 only";
  NginxOptions options;
  options.Tls = true;
  options.Tls13Only = true;
  NginxServer nginx(Root.Path(), options);
  auto http = platform::CreateHttpClient();
  http->SetOnValidateServerCertificate([](const platform::HttpCertificateInfo &, bool &accepted) { accepted = true; });
  StringSink sink;
  EXPECT_EQ(http->Get(nginx.Url("/a.txt"), sink).StatusCode, 200);
  EXPECT_EQ(sink.Text, "over tls");
}

TEST_F(HttpsTest, RedirectFromASecureAddressToAPlainOneIsRefused) {
  // A working server with the same file behind it: the redirect would succeed if it were followed,
  // so the error comes from the refusal.
  NginxServer plain(Root.Path());
  NginxOptions options;
  options.Tls = true;
  // The first redirect leads from https to http, while the second is relative and therefore stays
  // on the secure server.
  options.Redirects = {{"/down.txt", plain.Url("/a.txt")}, {"/up.txt", "/a.txt"}};
  NginxServer secure(Root.Path(), options);
  auto http = platform::CreateHttpClient();
  http->SetOnValidateServerCertificate([](const platform::HttpCertificateInfo &, bool &accepted) { accepted = true; });
  StringSink sink;
  EXPECT_THROW(http->Get(secure.Url("/down.txt"), sink), platform::EHttpClientError);
  EXPECT_EQ(sink.Text, "");
  // A redirect that stays secure is followed.
  EXPECT_EQ(http->Get(secure.Url("/up.txt"), sink).StatusCode, 200);
  EXPECT_EQ(sink.Text, "over tls");
  plain.Stop();
  // Nothing was asked of the plain server, so the refusal came before a request went out
  // unencrypted.
  EXPECT_TRUE(plain.AccessLog().empty());
}

TEST_F(HttpsTest, DownloadRedirectedToAPlainAddressLeavesTheTargetAlone) {
  NginxServer plain(Root.Path());
  NginxOptions options;
  options.Tls = true;
  options.Redirects = {{"/down.txt", plain.Url("/a.txt")}};
  NginxServer secure(Root.Path(), options);
  testenv::TempDir local;
  const std::string target = PathUtf8(local / "a.txt");
  // Stands for a file from an earlier download, which a failed one must neither empty nor replace.
  testenv::WriteFile(target, "installed");
  auto http = platform::CreateHttpClient();
  http->SetOnValidateServerCertificate([](const platform::HttpCertificateInfo &, bool &accepted) { accepted = true; });
  // The loader takes over the client together with its callback. The certificate is thus accepted,
  // and the download gets as far as the redirect before it fails.
  TFileDownLoader loader(std::move(http));
  TDownloadOption option;
  option.FRetryCount = 1;
  EXPECT_THROW(loader.DownloadFile(secure.Url("/down.txt"), target, &option), platform::EHttpClientError);
  EXPECT_EQ(testenv::ReadFile(target), "installed");
  plain.Stop();
  EXPECT_TRUE(plain.AccessLog().empty());
}
