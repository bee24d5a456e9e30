// libFuzzer target for the proxy's texts: the override file's bytes, the
// system's proxy and bypass lists, and an address. Nothing raises but the
// documented error of an address without a host; an answer is a proxy with
// a host, or no proxy with port 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Utils/Util.DSHTTPProxyU.h"
#include "base/SysUtils.h"
#include "platform/SystemProxy.h"
#include "transfer/ProxyOverrideFile.h"

namespace {

// The system's configuration, taken from the fuzzer's input.
class FuzzedSystemProxy : public platform::TSystemProxyLayer {
public:
  platform::TSystemProxySettings Settings;
  bool ReadUserSettings(platform::TSystemProxySettings &settings) override {
    settings = Settings;
    return true;
  }
  bool QueryAutomatic(const std::string &, bool, const std::string &, std::string &, std::string &) override {
    return false; // falls back to the manual setting
  }
};

// The input as four texts separated by NUL bytes.
std::vector<std::string> Fields(const uint8_t *data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && out.size() < 4)
      out.emplace_back();
    else
      out.back().push_back(static_cast<char>(data[i]));
  }
  out.resize(4);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> f = Fields(data, size);
  const std::string &overrideBytes = f[0], &proxyList = f[1], &bypassList = f[2];
  const std::string url = "http://" + f[3];

  std::string host;
  int32_t port = -1;
  if (ParseProxyOverride(overrideBytes, host, port)) {
    // Two lines, the second a number: the host is the first line as written.
    if (host.find_first_of("\r\n") != std::string::npos) std::abort();
  } else if (!host.empty() || port != 0) {
    std::abort();
  }

  FuzzedSystemProxy system;
  system.Settings.ProxyList = proxyList;
  system.Settings.BypassList = bypassList;
  TScopedLayer<platform::TSystemProxyLayer> use(system);
  std::string server;
  int32_t serverPort = -1;
  try {
    const bool found = TDSHTTPProxyUtil::GetProxy(url, server, serverPort);
    if (found != !server.empty()) std::abort();
    if (!found && serverPort != 0) std::abort();
  } catch (const EArgumentException &) {
    // An address without a host name, with a bypass list to check.
  }
  try {
    (void)TDSHTTPProxyUtil::BypassMatches(bypassList, TDSHTTPProxyUtil::HostOfUrl(url));
  } catch (const EArgumentException &) {
  }
  return 0;
}
