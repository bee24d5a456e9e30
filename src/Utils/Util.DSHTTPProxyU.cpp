/*
 * Finds the proxy that the system settings give for an address, and tests whether a proxy lets
 * requests through. GetProxy fetches the proxy and bypass lists, picks one entry and drops it if
 * the address's host matches a bypass pattern. SetProxyInfo sends HEAD requests in a loop until
 * one gets through, the user cancels, the answers are refused or an error is raised. The HTTP
 * client lives only for that one probe; its certificate callbacks report through FCanProxyAuth,
 * and the prompt stores its answers in the client. The credentials move to the object's own fields
 * when the probe ends with success.
 */
#include "Utils/Util.DSHTTPProxyU.h"

#include "base/Numbers.h"

#include <vector>

#include "base/SecureZero.h"
#include "base/SysUtils.h"
#include "platform/CredentialPrompt.h"
#include "platform/Regex.h"
#include "platform/SystemProxy.h"

namespace {

const char *const kPromptMessage = "プロキシサーバーの認証情報を入力してください。";

// How many answers in a row the proxy may refuse before the probe gives up:
// a proxy that refuses everything must not bring the prompt back for ever.
constexpr int kMaxProxyRefusals = 3;

std::vector<std::string> Split(const std::string &text, char separator) {
  // Starting with one part means the result is never empty: "a;;b" gives "a", "" and "b", and an
  // empty text gives one empty part. Callers must expect empty parts.
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Entries separated by ";" or white space; a double-quoted entry may hold either.
std::vector<std::string> BypassEntries(const std::string &list) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      // The quotes themselves are dropped, so a;"b c" gives the entries a and b c. An unclosed
      // quote runs to the end of the list.
      quoted = !quoted;
    } else if (!quoted && (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')) {
      // Empty entries must be left out: an empty pattern would be found in every host and bypass
      // the proxy for all addresses.
      if (!current.empty()) entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) entries.push_back(current);
  return entries;
}

} // namespace

void TDSHTTPProxyUtil::QuerySystemProxy(const std::string &URL, std::string &proxyList, std::string &bypassList) {
  proxyList.clear();
  bypassList.clear();
  platform::TSystemProxyLayer &system = TLayer<platform::TSystemProxyLayer>::Current();
  platform::TSystemProxySettings settings;
  if (!system.ReadUserSettings(settings)) return;
  // Automatic configuration goes before the fixed lists. Once its query succeeds, its answer is
  // final, even with an empty proxy list; the fixed lists serve only when it is not set up or the
  // query fails.
  if (settings.AutoDetect || !settings.AutoConfigUrl.empty()) {
    std::string automaticProxy, automaticBypass;
    if (system.QueryAutomatic(URL, settings.AutoDetect, settings.AutoConfigUrl, automaticProxy, automaticBypass)) {
      proxyList = automaticProxy;
      bypassList = automaticBypass;
      return;
    }
  }
  proxyList = settings.ProxyList;
  bypassList = settings.BypassList;
}

std::string TDSHTTPProxyUtil::HostOfUrl(const std::string &URL) {
  const size_t scheme = URL.find("://");
  std::string host;
  if (scheme != std::string::npos) {
    std::string authority = URL.substr(scheme + 3);
    // The path is cut off first, so that an "@" or ":" in it cannot be taken for part of the host.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User information goes before the port is looked for: in "user:pw@host:8080" the first colon
    // would otherwise end the host at "user".
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    // An IPv6 address has colons of its own, so its brackets mark the end: "[::1]:80" gives "::1".
    // Without a closing bracket the host stays empty and the exception follows.
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      if (close != std::string::npos) host = authority.substr(1, close - 1);
    } else {
      host = authority.substr(0, authority.find(':'));
    }
  }
  if (host.empty()) throw EArgumentException("The address has no host name: " + URL);
  return host;
}

bool TDSHTTPProxyUtil::BypassMatches(const std::string &bypassList, const std::string &host) {
  for (const std::string &entry : BypassEntries(bypassList)) {
    // Every character stands for itself, but "*", which stands for any run.
    std::string pattern;
    const std::vector<std::string> pieces = Split(entry, '*');
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) pattern += "[\\s\\S]*";
      pattern += platform::TRegex::Escape(pieces[i]);
    }
    if (platform::TRegex(pattern).Contains(host, true)) return true;
  }
  return false;
}

bool TDSHTTPProxyUtil::GetProxy(const std::string &URL, std::string &ProxyServer, int32_t &ProxyPort) {
  ProxyServer.clear();
  ProxyPort = 0;
  std::string proxyList, bypassList;
  QuerySystemProxy(URL, proxyList, bypassList);
  if (proxyList.empty()) return false;

  // One entry: the first one for every scheme, or the first one for the
  // address's own scheme. A list that has entries for other schemes only
  // gives no proxy: this address goes straight to its server.
  std::string chosen;
  bool found = false;
  for (const std::string &entry : Split(proxyList, ';')) {
    if (entry.empty()) continue;
    const size_t equals = entry.find('=');
    // An entry without "=" serves every scheme and ends the search, even if an entry for the
    // address's own scheme comes later.
    if (equals == std::string::npos) {
      chosen = entry;
      found = true;
      break;
    }
    const std::string scheme = entry.substr(0, equals);
    // With "http=a:80;https=b:81", an https address passes over the first entry and takes "b:81".
    if ((URL.starts_with("http://") && scheme == "http") || (URL.starts_with("https://") && scheme == "https")) {
      chosen = entry.substr(equals + 1);
      found = true;
      break;
    }
  }
  if (!found) return false;

  const size_t colon = chosen.find(':');
  // An entry must contain a colon: a bare host name counts as no proxy.
  if (colon == std::string::npos) return false;
  const std::string host = chosen.substr(0, colon);
  if (host.empty()) return false;
  int32_t port = 0;
  // Port text that cannot be parsed falls back to 80, whereas a missing colon has already ended
  // the search.
  if (!ParseIntegerSetting(chosen.substr(colon + 1), port)) port = 80;

  // HostOfUrl may raise, so it is called only when there is a list to check. The outputs are set
  // after this last test, so that a false result leaves them empty and 0.
  if (!bypassList.empty() && BypassMatches(bypassList, HostOfUrl(URL))) return false;
  ProxyServer = host;
  ProxyPort = port;
  return true;
}

namespace {
// Points to the object GetInstance made, until its destructor runs; SetProxyInfo refuses to work
// on an object that is not registered here.
TDSHTTPProxyAuth *Instance = nullptr;
} // namespace

TDSHTTPProxyAuth &TDSHTTPProxyAuth::GetInstance() {
  static std::unique_ptr<TDSHTTPProxyAuth> single(new TDSHTTPProxyAuth());
  Instance = single.get();
  return *single;
}

TDSHTTPProxyAuth::~TDSHTTPProxyAuth() {
  SecureZero(FProxyPassword);
  if (Instance == this) Instance = nullptr;
}

void TDSHTTPProxyAuth::SetProxyInfo(const std::string &URL, const std::string &ProxyServer, int32_t ProxyPort,
                                    const std::string &ProxyUser, const std::string &ProxyPassword) {
  FCanProxyAuth = false;
  FCredentialsRefused = false;
  FProxyUser = ProxyUser;
  SecureZero(FProxyPassword);
  FProxyPassword = ProxyPassword;
  if (Instance != this) throw Exception("Instance has not been created");

  // Runs on success and on failure alike. The client's credentials must be copied before the
  // client is destroyed. If the proxy never asked, the client has none, and the caller's user name
  // and password are replaced by empty ones.
  const auto finish = [this] {
    if (FCanProxyAuth && FHTTPClient) {
      FProxyUser = FHTTPClient->Proxy().UserName;
      SecureZero(FProxyPassword);
      FProxyPassword = FHTTPClient->Proxy().Password;
    }
    FHTTPClient.reset(); // its destructor wipes the password it held
  };
  try {
    FHTTPClient = platform::CreateHttpClient();
    platform::HttpProxySettings proxy;
    proxy.Host = ProxyServer;
    proxy.Port = ProxyPort;
    proxy.Scheme = "http";
    FHTTPClient->SetProxy(proxy);
    FProxyTarget = ProxyServer + ":" + std::to_string(ProxyPort);
    FHTTPClient->SetOnValidateServerCertificate(
        [this](const platform::HttpCertificateInfo &info, bool &accepted) { HandleValidateServerCertificate(info, accepted); });
    FHTTPClient->SetOnNeedClientCertificate([this](const std::string &host) { HandleNeedClientCertificate(host); });
    FUserCancelled = false;
    // The prompt's answers that the proxy refused in a row.
    int refusals = 0;
    bool prompted = false;
    for (;;) {
      platform::HttpResponse response;
      try {
        response = FHTTPClient->Head(URL);
      } catch (const platform::EHttpCertificateError &) {
        // A TLS exchange with the server: the proxy let the request through.
        FCanProxyAuth = true;
        break;
      }
      // A callback may have set this during the request; the status no longer matters then.
      if (FCanProxyAuth) break;
      const int32_t status = response.StatusCode;
      if (status == 407) {
        // After a prompt, a 407 is the proxy refusing its answer.
        if (prompted && ++refusals >= kMaxProxyRefusals) {
          FCredentialsRefused = true;
          break;
        }
        // What the proxy just refused, to tell a prompt that gives it again.
        std::string refusedUser = FHTTPClient->Proxy().UserName;
        std::string refusedPassword = FHTTPClient->Proxy().Password;
        TWipeOnExit wipeRefused(refusedPassword);
        if (!PromptCredentials()) {
          FUserCancelled = true;
          break;
        }
        // Before the first answer the client's credentials are empty, so without the prompted test
        // a blank first answer would count as a repetition.
        if (prompted && FHTTPClient->Proxy().UserName == refusedUser &&
            FHTTPClient->Proxy().Password == refusedPassword) {
          FCredentialsRefused = true;
          break;
        }
        prompted = true;
        continue;
      }
      // A 403 counts as passing too, because only 407 is a request for proxy credentials. Other
      // statuses, such as 500, end the probe with an exception.
      if ((status >= 200 && status <= 299) || status == 403) {
        FCanProxyAuth = true;
        break;
      }
      throw Exception("Receive HTTP Error in Proxy Authentication.  " + std::to_string(status) + " : " +
                      response.StatusText);
    }
    // Thrown inside the try block, so that the handler below still runs finish.
    if (FUserCancelled || FCredentialsRefused) throw Exception("Failed to Proxy Authentication");
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool TDSHTTPProxyAuth::PromptCredentials() {
  platform::TCredentialPromptInfo info;
  info.Message = kPromptMessage;
  info.Target = FProxyTarget;
  // These fields keep the values given to SetProxyInfo until finish runs, so a repeated prompt
  // starts from them and not from the refused answer.
  info.UserName = FProxyUser;
  info.Password = FProxyPassword;
  std::string user, password;
  const bool ok = TLayer<platform::TCredentialPromptLayer>::Current().Prompt(info, user, password);
  // The answer goes to the client alone, for the next HEAD request; after a cancel the client
  // keeps what it had.
  if (ok) FHTTPClient->SetProxyCredentials(user, password);
  SecureZero(password);
  SecureZero(info.Password);
  return ok;
}

void TDSHTTPProxyAuth::HandleValidateServerCertificate(const platform::HttpCertificateInfo &, bool &accepted) {
  FCanProxyAuth = true;
  // Refusing the certificate ends the exchange here: getting this far already proves that the
  // proxy lets the address through.
  accepted = false;
}

void TDSHTTPProxyAuth::HandleNeedClientCertificate(const std::string &) { FCanProxyAuth = true; }
