// The proxy configuration on Windows: the user's Internet settings and the
// automatic configuration, both through WinHTTP.
#include "platform/SystemProxy.h"

#include "platform/win32/win32.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

// Takes a string WinHTTP allocated, and frees it.
std::string TakeGlobal(LPWSTR text) {
  // A null pointer means the setting is absent, and there is nothing to free.
  if (text == nullptr) return std::string();
  std::string value = Narrow(text);
  GlobalFree(text);
  return value;
}

} // namespace

bool TSystemProxyLayer::ReadUserSettings(TSystemProxySettings &settings) {
  settings = TSystemProxySettings();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return false;
  settings.AutoDetect = config.fAutoDetect != FALSE;
  // WinHTTP leaves the caller to free these three strings, so each must go through TakeGlobal
  // exactly once.
  settings.AutoConfigUrl = TakeGlobal(config.lpszAutoConfigUrl);
  settings.ProxyList = TakeGlobal(config.lpszProxy);
  settings.BypassList = TakeGlobal(config.lpszProxyBypass);
  return true;
}

bool TSystemProxyLayer::QueryAutomatic(const std::string &url, bool autoDetect, const std::string &autoConfigUrl,
                                       std::string &proxyList, std::string &bypassList) {
  proxyList.clear();
  bypassList.clear();
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // A named variable, because options keeps a bare pointer into it that must stay valid until
  // WinHttpGetProxyForUrl returns.
  const std::wstring configUrl = Widen(autoConfigUrl);
  // Detection and a configured address may both be set in one request.
  if (autoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!autoConfigUrl.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = configUrl.c_str();
  }
  // Lets WinHTTP log on with the user's credentials if the server of the configuration script asks
  // for them.
  options.fAutoLogonIfChallenged = TRUE;
  // The session itself goes through no proxy, since the proxy is what is being looked up.
  win32::InternetHandle session(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return false;
  WINHTTP_PROXY_INFO info{};
  const bool answered = WinHttpGetProxyForUrl(session.Get(), Widen(url).c_str(), &options, &info) != FALSE;
  // Taken before the result is tested, so that the strings are freed in either case. Because info
  // starts as zeros, fields WinHTTP did not set are null.
  proxyList = TakeGlobal(info.lpszProxy);
  bypassList = TakeGlobal(info.lpszProxyBypass);
  if (!answered) {
    proxyList.clear();
    bypassList.clear();
  }
  return answered;
}

} // namespace platform
