// The proxy configuration on Linux: the environment's proxy variables as the
// manual setting, libproxy for automatic configuration.
#include "platform/SystemProxy.h"

#include <poll.h>
#include <proxy.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/posix/posix.h"

namespace platform {
namespace {

std::string Variable(const char *lower, const char *upper) {
  const char *value = std::getenv(lower);
  if (value == nullptr || *value == '\0') value = std::getenv(upper);
  return value != nullptr ? std::string(value) : std::string();
}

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

// How often the child's memory is looked at while its answer is awaited.
constexpr int kWatchIntervalMs = 10;
// The line that ends a complete answer of the child (a proxy address never is one).
const char *const kEndOfAnswer = ".";

// Memory of a process that no file backs and that it does not share with
// others (resident less shared pages of /proc/<pid>/statm), in bytes; -1
// when it cannot be read.
int64_t PrivateResidentBytes(const char *statmPath) {
  posix::UniqueFd fd(::open(statmPath, O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return -1;
  char text[160];
  const ssize_t n = ::read(fd.Get(), text, sizeof text - 1);
  if (n <= 0) return -1;
  text[n] = '\0';
  unsigned long long size = 0, resident = 0, shared = 0;
  if (std::sscanf(text, "%llu %llu %llu", &size, &resident, &shared) != 3) return -1;
  const long page = ::sysconf(_SC_PAGESIZE);
  return static_cast<int64_t>(resident > shared ? resident - shared : 0) * (page > 0 ? page : 4096);
}

// In the child: libproxy's answer for the address, one entry a line and the
// end line after them, into `out`; then the child ends. No answer at all
// (libproxy failed) writes nothing.
[[noreturn]] void AnswerInChild(const std::string &url, int out) {
  // Ended with this process, should it go first.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pxProxyFactory *const factory = px_proxy_factory_new();
  if (factory == nullptr) ::_exit(2);
  char **proxies = px_proxy_factory_get_proxies(factory, url.c_str());
  if (proxies == nullptr) ::_exit(3);
  std::string answer;
  for (size_t i = 0; proxies[i] != nullptr; ++i) {
    const std::string entry = proxies[i];
    if (entry.empty() || entry.find_first_of("\r\n") != std::string::npos) continue;
    answer += entry;
    answer += '\n';
  }
  answer += kEndOfAnswer;
  answer += '\n';
  // Neither the factory nor the list is freed: the process ends here, and
  // freeing a factory that ran a script races JavaScriptCore's threads.
  ::_exit(posix::WriteAll(out, answer.data(), answer.size()) == 0 ? 0 : 4);
}

// libproxy's entries for the address, asked in a child process that is
// ended when it runs longer, holds more memory or answers more than the
// limits allow. False when the child gave no complete answer in time.
bool AskLibproxy(const std::string &url, const TProxyScriptLimits &limits, std::vector<std::string> &entries) {
  entries.clear();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  posix::UniqueFd readEnd(fds[0]), writeEnd(fds[1]);
  // What the child shares with this process at its start is not its own.
  const int64_t sharedAtStart = std::max<int64_t>(PrivateResidentBytes("/proc/self/statm"), 0);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::close(readEnd.Release());
    AnswerInChild(url, writeEnd.Get());
  }
  writeEnd.Close();
  ::fcntl(readEnd.Get(), F_SETFL, ::fcntl(readEnd.Get(), F_GETFL) | O_NONBLOCK);
  char statmPath[64];
  std::snprintf(statmPath, sizeof statmPath, "/proc/%d/statm", static_cast<int>(pid));

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.TimeMs);
  std::string answer;
  bool ended = false, withinLimits = true;
  while (!ended && withinLimits) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      withinLimits = false;
      break;
    }
    pollfd watch{readEnd.Get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<int64_t>(left, kWatchIntervalMs)));
    if (ready > 0) {
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::read(readEnd.Get(), buffer, sizeof buffer);
        if (n > 0) {
          answer.append(buffer, static_cast<size_t>(n));
          if (answer.size() > limits.AnswerBytes) break;
          continue;
        }
        if (n == 0) ended = true;
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: nothing more for now
      }
    }
    if (answer.size() > limits.AnswerBytes) withinLimits = false;
    const int64_t held = PrivateResidentBytes(statmPath);
    if (held >= 0 && held - sharedAtStart > static_cast<int64_t>(limits.MemoryBytes)) withinLimits = false;
  }
  // Done, or past its limits: nothing more is wanted of the child.
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!withinLimits) return false;

  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < answer.size()) {
    const size_t end = answer.find('\n', pos);
    if (end == std::string::npos) return false; // a line cut off
    lines.push_back(answer.substr(pos, end - pos));
    pos = end + 1;
  }
  if (lines.empty() || lines.back() != kEndOfAnswer) return false;
  lines.pop_back();
  entries = std::move(lines);
  return true;
}

} // namespace

bool TSystemProxyLayer::ReadUserSettings(TSystemProxySettings &settings) {
  settings = TSystemProxySettings();
  const std::string http = Variable("http_proxy", "HTTP_PROXY");
  const std::string https = Variable("https_proxy", "HTTPS_PROXY");
  for (const auto &[scheme, value] : {std::pair<const char *, const std::string &>{"http", http}, {"https", https}}) {
    if (value.empty()) continue;
    if (value.starts_with("pac+")) {
      if (settings.AutoConfigUrl.empty()) settings.AutoConfigUrl = value.substr(4);
    } else if (value.starts_with("wpad:")) {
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
  std::vector<std::string> entries;
  if (!AskLibproxy(url, ScriptLimits(), entries)) return false;
  for (const std::string &entry : entries) {
    // What follows a direct connection is never needed.
    if (entry.starts_with("direct:")) break;
    if (!entry.starts_with("http://")) continue; // SOCKS and the like are not spoken here
    const std::string hostPort = HostAndPort(entry);
    if (hostPort.empty()) continue;
    if (!proxyList.empty()) proxyList += ";";
    proxyList += hostPort;
  }
  return true;
}

} // namespace platform
