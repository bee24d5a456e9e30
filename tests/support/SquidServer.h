#pragma once
// A real squid (Debian's /usr/sbin/squid) for tests: started on an ephemeral
// port of 127.0.0.1 with a configuration, logs and pid file of its own in a
// temporary folder, as a plain proxy or with basic authentication through
// squid's basic_ncsa_auth helper against a password file written with
// htpasswd. Like NginxServer it runs as a LeasedServer: ended when its lease
// goes or the test program is gone, and usable from the Windows build under
// Wine too.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/LeasedServer.h"

namespace testsupport {

// One line of the access log.
struct SquidAccessLogEntry {
  std::string Method;
  std::string Url;
  int Status = 0;
  std::string User; // empty when the request carried no accepted user
  std::string UserAgent; // the request's User-Agent header; empty when none
};

struct SquidOptions {
  // Users and passwords of basic authentication; none: no authentication.
  std::vector<std::pair<std::string, std::string>> Users;
};

class SquidServer {
public:
  static bool Available();

  explicit SquidServer(const SquidOptions &options = {});
  ~SquidServer();
  SquidServer(const SquidServer &) = delete;
  SquidServer &operator=(const SquidServer &) = delete;

  uint16_t Port() const { return FPort; }
  // "127.0.0.1:<port>"
  std::string HostPort() const { return "127.0.0.1:" + std::to_string(FPort); }

  std::vector<SquidAccessLogEntry> AccessLog() const;
  std::string CacheLog() const;

  // Stops squid, gives it new users (the password changed on the proxy) and
  // starts it again on the same port.
  void Restart(const SquidOptions &options);
  void Stop();

private:
  bool TryStart(uint16_t port, std::string &failure);

  SquidOptions FOptions;
  LeasedServer FServer;
  uint16_t FPort = 0;
};

} // namespace testsupport
