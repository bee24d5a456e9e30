#include "support/SquidServer.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/NginxServer.h"
#include "support/TestSocket.h"

namespace testsupport {
namespace {

const char *const kSquid = "/usr/sbin/squid";
const char *const kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";

std::string ReadWhole(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Quoted(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

} // namespace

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
  FUnixPrefix = UnixPathOf(FPrefix.Path());
  std::filesystem::create_directories(FPrefix.Path() / "logs");
  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt)
    if (TryStart(net::FreeLoopbackPort(), failure)) return;
  throw std::runtime_error("squid did not start: " + failure);
}

SquidServer::~SquidServer() { Stop(); }

void SquidServer::Restart(const SquidOptions &options) {
  Stop();
  FOptions = options;
  std::string failure;
  if (!TryStart(FPort, failure)) throw std::runtime_error("squid did not start again: " + failure);
}

bool SquidServer::TryStart(uint16_t port, std::string &failure) {
  const std::string p = FUnixPrefix;
  const bool auth = !FOptions.Users.empty();
  std::ostringstream conf;
  conf << "http_port 127.0.0.1:" << port << "\n"
       << "pid_filename " << p << "/logs/squid.pid\n"
       // Used when started by root; the logs folder is open to that user.
       << "cache_effective_user proxy\n"
       << "logformat haulo %rm %ru %>Hs %un\n"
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
  if (auth) {
    conf << "auth_param basic program " << kNcsaAuth << " " << p << "/passwd\n"
         << "auth_param basic realm haulo-test\n"
         << "acl authed proxy_auth REQUIRED\n"
         << "http_access allow authed\n";
  } else {
    conf << "http_access allow all\n";
  }
  conf << "http_access deny all\n";
  testenv::WriteFile(FPrefix.Path() / "squid.conf", conf.str());
  const std::filesystem::path logs = FPrefix.Path() / "logs";
  std::error_code ec;
  std::filesystem::remove(logs / "cache.log", ec);
  std::filesystem::remove(logs / "squid.pid", ec);
  std::filesystem::remove(FPrefix.Path() / "stopped", ec);
  testenv::WriteFile(FPrefix.Path() / "lease", "");

  // The password file, written with htpasswd (bcrypt is not read by squid's helper).
  std::string passwords = ": >" + Quoted(p + "/passwd") + "; ";
  for (const auto &[user, password] : FOptions.Users)
    passwords += "/usr/bin/htpasswd -b -m " + Quoted(p + "/passwd") + " " + Quoted(user) + " " + Quoted(password) +
                 " >/dev/null 2>&1; ";
  const std::string script =
      "exec </dev/null >>" + Quoted(p + "/squid.out") + " 2>&1; " + passwords + "chmod 755 " + Quoted(p) +
      "; chmod 777 " + Quoted(p + "/logs") + "; chmod 644 " + Quoted(p + "/passwd") + " " + Quoted(p + "/squid.conf") +
      "; " + Quoted(kSquid) + " -N -f " + Quoted(p + "/squid.conf") + " & n=$!; while [ -e " + Quoted(p + "/lease") +
      " ] && kill -0 " + std::to_string(UnixProcessId()) +
      " 2>/dev/null && kill -0 $n 2>/dev/null; do sleep 0.1; done; kill -TERM $n 2>/dev/null; wait $n; : >" +
      Quoted(p + "/stopped");
  FShell = std::make_unique<ChildProcess>();
  FShell->Start(ShellProgram(), {"-c", script});

  // Up once squid says it accepts connections on the port; a port that
  // another server took meanwhile shows as a bind failure and an end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const std::string ready = "Accepting HTTP Socket connections at";
  while (std::chrono::steady_clock::now() < deadline) {
    if (CacheLog().find(ready) != std::string::npos) {
      FPort = port;
      return true;
    }
    if (std::filesystem::exists(FPrefix.Path() / "stopped", ec)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  failure = CacheLog() + ReadWhole(FPrefix.Path() / "squid.out");
  Stop();
  return false;
}

void SquidServer::Stop() {
  if (!FShell) return;
  std::error_code ec;
  std::filesystem::remove(FPrefix.Path() / "lease", ec);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(FPrefix.Path() / "stopped", ec) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FShell->Wait(1000);
  FShell.reset();
}

std::vector<SquidAccessLogEntry> SquidServer::AccessLog() const {
  std::vector<SquidAccessLogEntry> entries;
  std::istringstream in(ReadWhole(FPrefix.Path() / "logs" / "access.log"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    SquidAccessLogEntry e;
    std::istringstream fields(line);
    fields >> e.Method >> e.Url >> e.Status >> e.User;
    if (e.User == "-") e.User.clear();
    entries.push_back(e);
  }
  return entries;
}

std::string SquidServer::CacheLog() const { return ReadWhole(FPrefix.Path() / "logs" / "cache.log"); }

} // namespace testsupport
