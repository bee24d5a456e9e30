#include "support/SquidServer.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "support/HostPaths.h"

namespace testsupport {
namespace {

const char *const kSquid = "/usr/sbin/squid";
const char *const kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";

} // namespace

// htpasswd is required as well, since TryStart writes the password file with it. An exception
// while mapping a path counts as not available.
bool SquidServer::Available() {
  try {
    std::error_code ec;
    return std::filesystem::exists(NativePathOf(kSquid), ec) && std::filesystem::exists(NativePathOf(kNcsaAuth), ec) &&
           std::filesystem::exists(NativePathOf("/usr/bin/htpasswd"), ec);
  } catch (const std::exception &) {
    return false;
  }
}

SquidServer::SquidServer(const SquidOptions &options) : FOptions(options) {
  std::filesystem::create_directories(FServer.Prefix() / "logs");
  LeasedServer::StartOnFreePort("squid", [this](uint16_t port, std::string &failure) { return TryStart(port, failure); });
}

SquidServer::~SquidServer() { Stop(); }

// Reuses FPort so that clients can keep their proxy address. The access log is not removed here,
// unlike the cache log.
void SquidServer::Restart(const SquidOptions &options) {
  Stop();
  FOptions = options;
  std::string failure;
  if (!TryStart(FPort, failure)) throw std::runtime_error("squid did not start again: " + failure);
}

bool SquidServer::TryStart(uint16_t port, std::string &failure) {
  const std::string p = FServer.UnixPrefix();
  const bool auth = !FOptions.Users.empty();
  std::ostringstream conf;
  conf << "http_port 127.0.0.1:" << port << "\n"
       << "pid_filename " << p << "/logs/squid.pid\n"
       // Used when started by root; the logs folder is open to that user.
       << "cache_effective_user proxy\n"
       << "logformat haulo %rm %ru %>Hs %un \"%{User-Agent}>h\"\n"
       << "access_log stdio:" << p << "/logs/access.log haulo\n"
       << "cache_log " << p << "/logs/cache.log\n"
       << "cache_store_log none\n"
       << "coredump_dir " << p << "/logs\n"
       << "cache deny all\n"
       << "shutdown_lifetime 0 seconds\n"
       << "pinger_enable off\n"
       << "netdb_filename none\n"
       << "logfile_rotate 0\n"
       << "forwarded_for delete\n"
       << "via off\n";
  // Squid applies the first http_access rule that matches, so the allow line must precede the
  // closing "deny all". Without users, "allow all" matches first.
  if (auth) {
    conf << "auth_param basic program " << kNcsaAuth << " " << p << "/passwd\n"
         << "auth_param basic realm haulo-test\n"
         << "acl authed proxy_auth REQUIRED\n"
         << "http_access allow authed\n";
  } else {
    conf << "http_access allow all\n";
  }
  conf << "http_access deny all\n";
  testenv::WriteFile(FServer.Prefix() / "squid.conf", conf.str());
  const std::filesystem::path logs = FServer.Prefix() / "logs";
  std::error_code ec;
  // A cache log left by an earlier run would still hold the ready message, and the wait below
  // would succeed before the new squid is up.
  std::filesystem::remove(logs / "cache.log", ec);
  std::filesystem::remove(logs / "squid.pid", ec);

  // The password file, written with htpasswd (bcrypt is not read by squid's helper).
  std::string passwords = ": >" + ShellQuoted(p + "/passwd") + "; ";
  for (const auto &[user, password] : FOptions.Users)
    passwords += "/usr/bin/htpasswd -b -m " + ShellQuoted(p + "/passwd") + " " + ShellQuoted(user) + " " +
                 ShellQuoted(password) + " >/dev/null 2>&1; ";
  // The password helper may run as another user, so it needs to enter the folder and read the
  // file. The redirection in the prelude creates that file even without users, so chmod finds it.
  const std::string prelude = passwords + "chmod 755 " + ShellQuoted(p) + "; chmod 777 " + ShellQuoted(p + "/logs") +
                              "; chmod 644 " + ShellQuoted(p + "/passwd") + " " + ShellQuoted(p + "/squid.conf") + "; ";
  // -N keeps squid in the foreground instead of letting it detach as a daemon.
  FServer.Launch(prelude, ShellQuoted(kSquid) + " -N -f " + ShellQuoted(p + "/squid.conf"), "squid.out");

  // Up once squid says it accepts connections on the port; a port that
  // another server took meanwhile shows as a bind failure and an end.
  const std::string ready = "Accepting HTTP Socket connections at";
  if (FServer.WaitUntil([&] { return CacheLog().find(ready) != std::string::npos; }, std::chrono::seconds(30))) {
    FPort = port;
    return true;
  }
  failure = CacheLog() + ReadWholeFile(FServer.Prefix() / "squid.out");
  Stop();
  return false;
}

void SquidServer::Stop() { FServer.Stop(); }

std::vector<SquidAccessLogEntry> SquidServer::AccessLog() const {
  std::vector<SquidAccessLogEntry> entries;
  std::istringstream in(ReadWholeFile(FServer.Prefix() / "logs" / "access.log"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    SquidAccessLogEntry e;
    std::istringstream fields(line);
    // The order follows the logformat line: method, URL, status, user. The quoted User-Agent may
    // contain spaces, so it is cut out separately.
    fields >> e.Method >> e.Url >> e.Status >> e.User;
    if (e.User == "-") e.User.clear();
    const size_t open = line.find('"');
    // The size check rules out a lone quote, for which the length below would wrap around. With
    // "abc" starting at 10 in a line of 15 characters, the length is 15 - 10 - 2 = 3.
    if (open != std::string::npos && line.size() > open + 1 && line.back() == '"') {
      e.UserAgent = line.substr(open + 1, line.size() - open - 2);
      if (e.UserAgent == "-") e.UserAgent.clear();
    }
    entries.push_back(e);
  }
  return entries;
}

// Reads the file anew on each call, which lets the polling in TryStart see lines as squid adds
// them.
std::string SquidServer::CacheLog() const { return ReadWholeFile(FServer.Prefix() / "logs" / "cache.log"); }

} // namespace testsupport
