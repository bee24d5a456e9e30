// The proxy configuration on Linux: the environment's proxy variables as the
// manual setting, libproxy for automatic configuration.
#include "platform/SystemProxy.h"

#include <proxy.h>

#include <cstdlib>

namespace platform {
namespace {

std::string Variable(const char *lower, const char *upper) {
  const char *value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr ? std::string(value) : std::string();
}

bool StartsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// "http://user:secret@host:3128/" as "host:3128"; the credentials of the
// variable are never used. An address of a scheme without a port gets that
// scheme's port.
std::string HostAndPort(const std::string &value) {
  std::string rest = value;
  std::string defaultPort;
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (rest.compare(0, scheme, "http") == 0) defaultPort = "80";
    if (rest.compare(0, scheme, "https") == 0) defaultPort = "443";
    rest.erase(0, scheme + 3);
  }
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) rest.erase(slash);
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest.erase(0, at + 1);
  if (rest.find(':') == std::string::npos && !defaultPort.empty() && !rest.empty()) rest += ":" + defaultPort;
  return rest;
}

} // namespace

bool TSystemProxyLayer::ReadUserSettings(TSystemProxySettings &settings) {
  settings = TSystemProxySettings();
  const std::string http = Variable("http_proxy", "HTTP_PROXY");
  const std::string https = Variable("https_proxy", "HTTPS_PROXY");
  for (const auto &[scheme, value] : {std::pair<const char *, const std::string &>{"http", http}, {"https", https}}) {
    if (value.empty()) continue;
    if (StartsWith(value, "pac+")) {
      if (settings.AutoConfigUrl.empty()) settings.AutoConfigUrl = value.substr(4);
    } else if (StartsWith(value, "wpad:")) {
      settings.AutoDetect = true;
    } else {
      const std::string entry = HostAndPort(value);
      if (entry.empty()) continue;
      if (!settings.ProxyList.empty()) settings.ProxyList += ";";
      settings.ProxyList += std::string(scheme) + "=" + entry;
    }
  }
  // no_proxy separates its entries with commas.
  std::string bypass = Variable("no_proxy", "NO_PROXY");
  for (char &c : bypass)
    if (c == ',') c = ';';
  settings.BypassList = bypass;
  // Without any proxy variable the desktop's settings decide, which libproxy
  // reads (and finds none of on a machine without a desktop).
  if (http.empty() && https.empty()) settings.AutoDetect = true;
  return true;
}

bool TSystemProxyLayer::QueryAutomatic(const std::string &url, bool, const std::string &, std::string &proxyList,
                                       std::string &bypassList) {
  proxyList.clear();
  bypassList.clear();
  // libproxy reads the configuration script's address (and the request for
  // auto-detection) from the same places as ReadUserSettings.
  // One factory for the process, never freed: freeing one that ran a
  // configuration script races JavaScriptCore's allocator thread and
  // crashes now and then (seen in about 1 of 70 runs under load).
  static pxProxyFactory *const factory = px_proxy_factory_new();
  if (factory == nullptr) return false;
  char **proxies = px_proxy_factory_get_proxies(factory, url.c_str());
  const bool answered = proxies != nullptr;
  for (size_t i = 0; proxies != nullptr && proxies[i] != nullptr; ++i) {
    const std::string entry = proxies[i];
    // What follows a direct connection is never needed.
    if (StartsWith(entry, "direct:")) break;
    if (!StartsWith(entry, "http://")) continue; // SOCKS and the like are not spoken here
    const std::string hostPort = HostAndPort(entry);
    if (hostPort.empty()) continue;
    if (!proxyList.empty()) proxyList += ";";
    proxyList += hostPort;
  }
  if (proxies != nullptr) px_proxy_factory_free_proxies(proxies);
  return answered;
}

} // namespace platform
