#pragma once
// A real nginx (Debian's /usr/sbin/nginx) for tests: started on an ephemeral
// port of 127.0.0.1 with a configuration, pid file and logs of its own in a
// temporary folder, serving a document root, without root privileges. It runs
// as a LeasedServer: stopped when its lease file goes (Stop) or when the test
// program is gone, so an nginx never outlives its test program; from the
// Windows build under Wine as well.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/HostPaths.h"
#include "support/LeasedServer.h"

namespace testsupport {

// One line of the access log.
struct NginxAccessLogEntry {
  std::string Method;
  std::string Uri;
  int Status = 0;
  std::string IfModifiedSince; // empty when the request carried none
  int64_t BodyBytes = 0;
  std::string UserAgent; // empty when the request carried none
};

struct NginxOptions {
  // HTTPS with a self-signed certificate for 127.0.0.1, made for this server.
  bool Tls = false;
  // With Tls: the server asks every client for a certificate (and accepts none).
  bool RequestClientCertificate = false;
  // Answers every HEAD request with 405, as servers that refuse HEAD do.
  bool RefuseHead = false;
  // With Tls: the server speaks TLS 1.3 and nothing older.
  bool Tls13Only = false;
  // Paths answered with a 302 to the given address.
  std::vector<std::pair<std::string, std::string>> Redirects;
};

class NginxServer {
public:
  // True when nginx is installed.
  static bool Available();

  // Starts nginx for the folder (a path as this program sees it). Throws
  // std::runtime_error, with nginx's error log, when it does not come up.
  explicit NginxServer(const std::filesystem::path &documentRoot, const NginxOptions &options = {});
  ~NginxServer();
  NginxServer(const NginxServer &) = delete;
  NginxServer &operator=(const NginxServer &) = delete;

  uint16_t Port() const { return FPort; }
  // "http://127.0.0.1:<port>" ("https:" with Tls)
  std::string BaseUrl() const;
  // The server's certificate (PEM) when it has one.
  std::filesystem::path CertificateFile() const { return FServer.Prefix() / "cert.pem"; }
  std::string Url(const std::string &path) const;

  // Lines: method, URI, status, the If-Modified-Since header in double
  // quotes ("-" when absent), body bytes sent, the User-Agent header in
  // double quotes ("-" when absent). Every request answered before the call
  // is in it.
  std::vector<std::string> AccessLogLines() const;
  std::vector<NginxAccessLogEntry> AccessLog() const;
  std::string ErrorLog() const;

  // Stops nginx and waits until it is gone. Idempotent.
  void Stop();

private:
  bool TryStart(uint16_t port, std::string &failure);
  // Returns once every request answered so far is in the access log.
  void FenceAccessLog() const;

  NginxOptions FOptions;
  LeasedServer FServer;
  std::string FUnixRoot;
  uint16_t FPort = 0;
  mutable unsigned FFences = 0;
};

} // namespace testsupport
