#pragma once
// The current user's proxy configuration as the system keeps it, and the
// answer of its automatic configuration (auto-detection, configuration
// script) for one address. An installable layer: tests give their own.
//
// Windows: WinHttpGetIEProxyConfigForCurrentUser (the user's Internet
// settings) and WinHttpGetProxyForUrl. Linux: the manual setting is the
// environment (http_proxy, https_proxy, no_proxy, lower case before upper
// case, as curl reads them); a value "pac+<address>" there names a
// configuration script and "wpad://" asks for auto-detection, as libproxy
// reads them; with no proxy variable at all the desktop's settings are asked
// through libproxy as well. libproxy answers the automatic query.
#include <string>

#include "base/Layer.h"

namespace platform {

struct TSystemProxySettings {
  bool AutoDetect = false;
  std::string AutoConfigUrl;
  // Entries "host:port" or "scheme=host:port", separated by ";".
  std::string ProxyList;
  // Host patterns separated by ";" or white space; "*" stands for any run.
  std::string BypassList;
};

class TSystemProxyLayer {
public:
  virtual ~TSystemProxyLayer() = default;
  // False when the configuration cannot be read.
  virtual bool ReadUserSettings(TSystemProxySettings &settings);
  // The automatic configuration's lists for the address: false when it
  // fails. An empty proxy list means no proxy (a script that answers DIRECT).
  virtual bool QueryAutomatic(const std::string &url, bool autoDetect, const std::string &autoConfigUrl,
                              std::string &proxyList, std::string &bypassList);
};

} // namespace platform
