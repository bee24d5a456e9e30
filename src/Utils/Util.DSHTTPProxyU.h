#pragma once
// Finding the user's proxy for an address (TDSHTTPProxyUtil), and probing a
// proxy with HEAD requests, asking the user for credentials whenever it
// answers 407 (TDSHTTPProxyAuth).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/HttpClient.h"

class TDSHTTPProxyUtil {
public:
  TDSHTTPProxyUtil() = delete;

  // The proxy the system's configuration gives for the address: true with
  // its host and port, false with an empty host and port 0 when there is
  // none (no configuration, a bypass pattern that matches the address's
  // host, or no entry for the address's scheme in a per-scheme list). The
  // caller passes an empty ProxyServer. Raises when a bypass list is to be
  // checked and the address has no host name.
  static bool GetProxy(const std::string &URL, std::string &ProxyServer, int32_t &ProxyPort);

  // The host name of an address ("http://user@host:8080/x" gives "host");
  // raises EArgumentException when it has none.
  static std::string HostOfUrl(const std::string &URL);
  // True when one of the bypass list's patterns occurs in the host.
  static bool BypassMatches(const std::string &bypassList, const std::string &host);

private:
  static void QuerySystemProxy(const std::string &URL, std::string &proxyList, std::string &bypassList);
};

// The proxy probe, one per process.
class TDSHTTPProxyAuth {
public:
  // Creates the single instance on the first call.
  static TDSHTTPProxyAuth &GetInstance();
  ~TDSHTTPProxyAuth();
  TDSHTTPProxyAuth(const TDSHTTPProxyAuth &) = delete;
  TDSHTTPProxyAuth &operator=(const TDSHTTPProxyAuth &) = delete;

  // Probes the proxy with HEAD requests for the address, asking for
  // credentials whenever it answers 407. Afterwards ProxyUser and
  // ProxyPassword hold the credentials to use (empty when the proxy asked
  // for none). Raises when the probe fails, when the user cancels (then
  // UserCancelled is true), and when the proxy refused three answers in a
  // row or the prompt gave again the answer the proxy had just refused (then
  // CredentialsRefused is true). The given user name and password only
  // pre-fill the first prompt.
  void SetProxyInfo(const std::string &URL, const std::string &ProxyServer, int32_t ProxyPort,
                    const std::string &ProxyUser, const std::string &ProxyPassword);

  bool CanProxyAuth() const { return FCanProxyAuth; }
  const std::string &ProxyUser() const { return FProxyUser; }
  const std::string &ProxyPassword() const { return FProxyPassword; }
  bool UserCancelled() const { return FUserCancelled; }
  bool CredentialsRefused() const { return FCredentialsRefused; }

private:
  TDSHTTPProxyAuth() = default;

  bool PromptCredentials();
  void HandleValidateServerCertificate(const platform::HttpCertificateInfo &info, bool &accepted);
  void HandleNeedClientCertificate(const std::string &host);

  std::unique_ptr<platform::HttpClient> FHTTPClient;
  bool FCanProxyAuth = false;
  std::string FProxyUser;
  std::string FProxyPassword;
  bool FUserCancelled = false;
  bool FCredentialsRefused = false;
  std::string FProxyTarget; // "host:port", for the prompt
};
