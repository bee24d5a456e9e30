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
// through libproxy as well. libproxy answers the automatic query, in a child
// process of its own: the script comes from the network and may never end
// or take all memory, so the child is ended when it passes the limits below
// and the query then counts as failed.
#include <cstddef>
#include <cstdint>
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

// Linux: what the evaluation of a configuration script (its download
// included) may take. Windows: WinHTTP's own service runs the script.
constexpr uint32_t kProxyScriptTimeLimitMs = 10000;
constexpr uint64_t kProxyScriptMemoryLimit = 256ull << 20;
constexpr size_t kProxyScriptAnswerLimit = 64 << 10;

struct TProxyScriptLimits {
  // Milliseconds from the start of the query to its answer.
  uint32_t TimeMs = kProxyScriptTimeLimitMs;
  // Bytes of memory of its own (not shared with this process) the child may hold.
  uint64_t MemoryBytes = kProxyScriptMemoryLimit;
  // Bytes of the longest answer (the list of proxies) taken.
  size_t AnswerBytes = kProxyScriptAnswerLimit;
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
  // The limits of the automatic query; tests lower them.
  virtual TProxyScriptLimits ScriptLimits() const { return TProxyScriptLimits(); }
};

} // namespace platform
