/*
 * Turns the proxy setting into variables of the child's environment; the test process's own stays
 * untouched, so the destructor has nothing to restore.
 */
#include "support/UserProxySetting.h"

#include <vector>

namespace testsupport {

struct ScopedUserProxySetting::Saved {};

void ClearProxyVariables(Environment &env) {
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                           "all_proxy", "ALL_PROXY", "ftp_proxy"}) {
    env.set.erase(name);
    env.unset.push_back(name);
  }
}

ScopedUserProxySetting::ScopedUserProxySetting(const UserProxy &setting, Environment &env) {
  ClearProxyVariables(env);
  // A script takes precedence: with both given, Proxy is not used.
  if (!setting.ScriptUrl.empty())
    env.set["http_proxy"] = "pac+" + setting.ScriptUrl;
  else if (!setting.Proxy.empty())
    env.set["http_proxy"] = "http://" + setting.Proxy + "/";
  if (!setting.Bypass.empty()) {
    std::string list = setting.Bypass;
    // The variable separates patterns by commas: "a;b" becomes "a,b".
    for (char &c : list)
      if (c == ';') c = ',';
    env.set["no_proxy"] = list;
  }
  // ClearProxyVariables listed every name as unset; those given a value above leave that list.
  std::erase_if(env.unset, [&](const std::string &name) { return env.set.count(name) > 0; });
}

ScopedUserProxySetting::~ScopedUserProxySetting() = default;

} // namespace testsupport
