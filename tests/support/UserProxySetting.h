#pragma once
// The user's proxy setting for a run of the real programs, set where each
// system keeps it: on Linux the proxy variables of the child's environment
// (a configuration script as "pac+<address>"), on Windows the user's Internet
// settings in the registry (the value DefaultConnectionSettings that
// WinHttpGetIEProxyConfigForCurrentUser reads), put back as they were when
// the object goes. On Windows the setting holds for the whole Wine prefix
// while it stands, so 127.0.0.1 is always bypassed there (the suites that run
// beside use that address); a script for these runs answers DIRECT for it.
#include <memory>
#include <string>

#include "support/ChildProcess.h"

namespace testsupport {

struct UserProxy {
  std::string Proxy;  // "host:port", empty for none
  std::string Bypass; // patterns separated by ";"
  std::string ScriptUrl; // a configuration script, empty for none
};

class ScopedUserProxySetting {
public:
  // Applies the setting; on Linux into `env`, which the caller passes to the child.
  ScopedUserProxySetting(const UserProxy &setting, Environment &env);
  ~ScopedUserProxySetting();
  ScopedUserProxySetting(const ScopedUserProxySetting &) = delete;
  ScopedUserProxySetting &operator=(const ScopedUserProxySetting &) = delete;

private:
  struct Saved;
  std::unique_ptr<Saved> FSaved;
};

// Every proxy variable removed from a child's environment, so that the
// machine's own setting cannot reach the run.
void ClearProxyVariables(Environment &env);

} // namespace testsupport
