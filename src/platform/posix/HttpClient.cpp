// The HTTP client over libcurl: one easy handle for the client's whole life,
// so that connections, DNS answers and TLS sessions are reused.
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <exception>
#include <map>
#include <mutex>

#include "base/TextUtf.h"

namespace platform {
namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The body arrives in blocks of up to this size (libcurl's default is 16 KiB):
// each block is one write to the sink and one progress report.
constexpr long kReceiveBlock = 256 * 1024;

bool IsFollowedRedirect(int32_t code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Failures on the way to the response; everything else is a client error.
bool IsRequestPhaseError(CURLcode code) {
  switch (code) {
  case CURLE_COULDNT_RESOLVE_PROXY:
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_CONNECT:
  case CURLE_WEIRD_SERVER_REPLY:
  case CURLE_HTTP2:
  case CURLE_PARTIAL_FILE:
  case CURLE_OPERATION_TIMEDOUT:
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_SSL_SHUTDOWN_FAILED:
  case CURLE_AGAIN:
  case CURLE_HTTP2_STREAM:
  case CURLE_PROXY:
    return true;
  default:
    return false;
  }
}

std::string HostOf(const std::string &url) {
  std::string host;
  CURLU *parsed = curl_url();
  char *part = nullptr;
  if (parsed != nullptr && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return host;
}

class CurlHttpClient : public HttpClient {
public:
  CurlHttpClient() {
    GlobalInit();
    FCurl = curl_easy_init();
    if (FCurl == nullptr) throw EHttpClientError("The HTTP client could not be created.", CURLE_FAILED_INIT);
  }
  ~CurlHttpClient() override { curl_easy_cleanup(FCurl); }

protected:
  HttpResponse Execute(const std::string &method, const std::string &url, HttpBodySink *body) override;

private:
  struct Transfer {
    CurlHttpClient *Client = nullptr;
    HttpBodySink *Sink = nullptr;
    HttpResponse Response;
    bool FinalHead = false; // the head of the response that is not followed is complete
    bool ProgressStarted = false;
    int64_t ContentLength = -1;
    int64_t ReadCount = 0;
    bool Aborted = false;
    bool ClientCertificateAsked = false;
    std::exception_ptr Error;
  };

  // The transfer under way on this thread, for the TLS library's callback.
  static thread_local Transfer *CurrentTransfer;
  static CURLcode OnSslContext(CURL *curl, void *sslContext, void *user);
  static int OnClientCertificate(SSL *ssl, X509 **certificate, EVP_PKEY **key);

  static size_t OnHeader(char *data, size_t size, size_t count, void *user);
  static size_t OnWrite(char *data, size_t size, size_t count, void *user);
  // False when the listener asked to abort.
  static bool Report(Transfer &t);
  CURLcode Perform(const std::string &method, const std::string &url, Transfer &t, bool verifyPeer, char *errorBuffer);

  CURL *FCurl = nullptr;
  // Per proxy address: the authentication schemes of its last challenge.
  std::map<std::string, long> FProxyAuthSchemes;
};

thread_local CurlHttpClient::Transfer *CurlHttpClient::CurrentTransfer = nullptr;

CURLcode CurlHttpClient::OnSslContext(CURL *, void *sslContext, void *) {
  SSL_CTX_set_client_cert_cb(static_cast<SSL_CTX *>(sslContext), &CurlHttpClient::OnClientCertificate);
  return CURLE_OK;
}

int CurlHttpClient::OnClientCertificate(SSL *, X509 **, EVP_PKEY **) {
  if (CurrentTransfer != nullptr) CurrentTransfer->ClientCertificateAsked = true;
  return 0; // no certificate
}

// A redirect of a secure request to a plain "http:" address.
bool LeavesTls(CURL *curl, const std::string &location) {
  char *current = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
  return current != nullptr && SameTextAscii(std::string_view(current).substr(0, 6), "https:") &&
         SameTextAscii(std::string_view(location).substr(0, 5), "http:");
}

// The address a redirect leads to, resolved against the address that answered
// as libcurl resolves it when it follows.
std::string RedirectTarget(CURL *curl, const std::string &location) {
  char *current = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &current);
  std::string target = location;
  CURLU *parsed = curl_url();
  char *resolved = nullptr;
  if (parsed != nullptr && current != nullptr && curl_url_set(parsed, CURLUPART_URL, current, 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_URL, location.c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &resolved, 0) == CURLUE_OK) {
    target = resolved;
    curl_free(resolved);
  }
  curl_url_cleanup(parsed);
  return target;
}

size_t CurlHttpClient::OnHeader(char *data, size_t size, size_t count, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  const size_t bytes = size * count;
  std::string line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new response begins: an interim one, a redirect or the final one.
    t.Response = HttpResponse();
    t.FinalHead = false;
    const size_t sp = line.find(' ');
    if (sp != std::string::npos) {
      t.Response.StatusCode = std::atoi(line.c_str() + sp + 1);
      const size_t sp2 = line.find(' ', sp + 1);
      if (sp2 != std::string::npos) t.Response.StatusText = line.substr(sp2 + 1);
    }
  } else if (line.empty()) {
    const int32_t code = t.Response.StatusCode;
    const bool followed = t.Client->FHandleRedirects && IsFollowedRedirect(code) && t.Response.HasHeader("Location");
    if (followed && LeavesTls(t.Client->FCurl, t.Response.HeaderValue("Location"))) {
      // As WinHTTP: a redirect from HTTPS to plain HTTP is not followed.
      t.Error = std::make_exception_ptr(
          EHttpClientError("The redirect from a secure address to a plain one was refused.", CURLE_TOO_MANY_REDIRECTS));
      return 0;
    }
    if (followed && t.Client->FOnRedirect) {
      try {
        t.Client->FOnRedirect(RedirectTarget(t.Client->FCurl, t.Response.HeaderValue("Location")));
      } catch (...) {
        t.Error = std::current_exception();
        return 0;
      }
    }
    // A proxy's answer to CONNECT is not the server's: libcurl keeps it out
    // of the response code, and the request still waits for the server.
    long serverCode = 0;
    curl_easy_getinfo(t.Client->FCurl, CURLINFO_RESPONSE_CODE, &serverCode);
    if (code >= 200 && !followed && serverCode == code) {
      t.FinalHead = true;
      t.ContentLength = DeclaredContentLength(t.Response);
    }
  } else {
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
      t.Response.Headers.push_back({line.substr(0, colon), line.substr(v)});
    }
  }
  return bytes;
}

bool CurlHttpClient::Report(Transfer &t) {
  if (!t.Client->FOnReceiveData || t.Response.StatusCode >= 300) return true;
  bool abort = false;
  t.Client->FOnReceiveData(t.ContentLength, t.ReadCount, abort);
  if (abort) t.Aborted = true;
  return !abort;
}

size_t CurlHttpClient::OnWrite(char *data, size_t size, size_t count, void *user) {
  auto &t = *static_cast<Transfer *>(user);
  const size_t bytes = size * count;
  try {
    if (!t.ProgressStarted) {
      t.ProgressStarted = true;
      if (!Report(t)) return 0;
    }
    if (t.Sink != nullptr) t.Sink->Write(data, bytes);
    t.ReadCount += static_cast<int64_t>(bytes);
    if (!Report(t)) return 0;
  } catch (...) {
    t.Error = std::current_exception();
    return 0;
  }
  return bytes;
}

CURLcode CurlHttpClient::Perform(const std::string &method, const std::string &url, Transfer &t, bool verifyPeer,
                                 char *errorBuffer) {
  // Every option is set again for each request; the reset keeps the live
  // connections and caches of the handle.
  curl_easy_reset(FCurl);
  errorBuffer[0] = '\0';
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(FCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(FCurl, CURLOPT_URL, url.c_str());
  // Sent to the server and in a CONNECT to a proxy.
  curl_easy_setopt(FCurl, CURLOPT_USERAGENT, HttpUserAgent().c_str());
  curl_easy_setopt(FCurl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(FCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(FCurl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(FCurl, CURLOPT_BUFFERSIZE, kReceiveBlock);
  curl_easy_setopt(FCurl, CURLOPT_FOLLOWLOCATION, FHandleRedirects ? 1L : 0L);
  curl_easy_setopt(FCurl, CURLOPT_MAXREDIRS, static_cast<long>(FMaxRedirects));
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYPEER, verifyPeer ? 1L : 0L);
  curl_easy_setopt(FCurl, CURLOPT_SSL_VERIFYHOST, verifyPeer ? 2L : 0L);
  curl_easy_setopt(FCurl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeouts.Connect));
  if (FTimeouts.Receive > 0) {
    curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(FCurl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((FTimeouts.Receive + 999) / 1000));
  }
  if (method == "HEAD") {
    curl_easy_setopt(FCurl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(FCurl, CURLOPT_HTTPGET, 1L);
  }
  if (FOnNeedClientCertificate) {
    curl_easy_setopt(FCurl, CURLOPT_SSL_CTX_FUNCTION, &CurlHttpClient::OnSslContext);
    // A reused TLS session would skip the handshake in which the server asks.
    curl_easy_setopt(FCurl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  curl_easy_setopt(FCurl, CURLOPT_HEADERFUNCTION, &CurlHttpClient::OnHeader);
  curl_easy_setopt(FCurl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(FCurl, CURLOPT_WRITEFUNCTION, &CurlHttpClient::OnWrite);
  curl_easy_setopt(FCurl, CURLOPT_WRITEDATA, &t);

  std::string proxy;
  if (!FProxy.Host.empty()) {
    const bool ipv6 = FProxy.Host.find(':') != std::string::npos && FProxy.Host.front() != '[';
    proxy = (FProxy.Scheme.empty() ? std::string("http") : FProxy.Scheme) + "://" +
            (ipv6 ? "[" + FProxy.Host + "]" : FProxy.Host) + ":" + std::to_string(FProxy.Port);
    curl_easy_setopt(FCurl, CURLOPT_PROXY, proxy.c_str());
    // Whether an address goes through the proxy was decided by the proxy
    // discovery and its own bypass rules; libcurl must not skip the proxy
    // again for the hosts of no_proxy (which it matches in any case).
    curl_easy_setopt(FCurl, CURLOPT_NOPROXY, "");
    if (!FProxy.UserName.empty() || !FProxy.Password.empty()) {
      curl_easy_setopt(FCurl, CURLOPT_PROXYUSERNAME, FProxy.UserName.c_str());
      curl_easy_setopt(FCurl, CURLOPT_PROXYPASSWORD, FProxy.Password.c_str());
      // The schemes this proxy offered last time: with Basic alone the
      // credentials go with the first request instead of after a refusal.
      const auto known = FProxyAuthSchemes.find(proxy);
      curl_easy_setopt(FCurl, CURLOPT_PROXYAUTH,
                       known != FProxyAuthSchemes.end() ? known->second : static_cast<long>(CURLAUTH_ANY));
    }
  } else {
    // The proxy variables are read by the proxy discovery, whose bypass
    // rules hold; libcurl does not read them again behind its back.
    curl_easy_setopt(FCurl, CURLOPT_PROXY, "");
  }

  curl_slist *headers = nullptr;
  for (const auto &h : FCustomHeaders) headers = curl_slist_append(headers, (h.Name + ": " + h.Value).c_str());
  curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, headers);
  CurrentTransfer = &t;
  const CURLcode rc = curl_easy_perform(FCurl);
  CurrentTransfer = nullptr;
  long offered = 0;
  if (!proxy.empty() && curl_easy_getinfo(FCurl, CURLINFO_PROXYAUTH_AVAIL, &offered) == CURLE_OK && offered != 0)
    FProxyAuthSchemes[proxy] = offered;
  curl_easy_setopt(FCurl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(FCurl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  return rc;
}

HttpResponse CurlHttpClient::Execute(const std::string &method, const std::string &url, HttpBodySink *body) {
  char errorBuffer[CURL_ERROR_SIZE];
  bool verifyPeer = true;
  for (;;) {
    Transfer t;
    t.Client = this;
    t.Sink = body;
    const CURLcode rc = Perform(method, url, t, verifyPeer, errorBuffer);
    if (t.Error) std::rethrow_exception(t.Error);
    if (t.ClientCertificateAsked && FOnNeedClientCertificate) {
      FOnNeedClientCertificate(HostOf(url));
      throw EHttpCertificateError("The server asked for a client certificate.", CURLE_SSL_CERTPROBLEM);
    }
    std::string text = curl_easy_strerror(rc);
    if (errorBuffer[0] != '\0') text += " (" + std::string(errorBuffer) + ")";
    if (rc == CURLE_OK) {
      if (body != nullptr && !t.ProgressStarted && t.FinalHead) {
        t.ProgressStarted = true;
        Report(t);
      }
      return t.Response;
    }
    if (t.Aborted) throw EHttpClientError("The transfer was aborted.", rc);
    // A proxy that refuses the tunnel (407 and the like) answers like a
    // server, as it does with WinHTTP.
    long connectCode = 0;
    curl_easy_getinfo(FCurl, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode >= 300 && t.Response.StatusCode == connectCode) return t.Response;
    if (rc == CURLE_PEER_FAILED_VERIFICATION && verifyPeer) {
      bool accepted = false;
      if (FOnValidateServerCertificate) {
        char *effective = nullptr;
        curl_easy_getinfo(FCurl, CURLINFO_EFFECTIVE_URL, &effective);
        HttpCertificateInfo info;
        info.Host = HostOf(effective != nullptr ? effective : url);
        info.Reason = text;
        FOnValidateServerCertificate(info, accepted);
      }
      if (accepted) {
        verifyPeer = false;
        continue;
      }
      throw EHttpCertificateError("The server's certificate was not accepted: " + text, rc);
    }
    if (rc == CURLE_SSL_CACERT_BADFILE || rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR ||
        rc == CURLE_PEER_FAILED_VERIFICATION)
      throw EHttpCertificateError("The server's certificate was not accepted: " + text, rc);
    if (t.FinalHead) throw EHttpClientError("The response body broke off: " + text, rc);
    if (IsRequestPhaseError(rc)) throw EHttpRequestError("The HTTP request failed: " + text, rc);
    throw EHttpClientError("The HTTP request failed: " + text, rc);
  }
}

} // namespace

std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<CurlHttpClient>(); }

} // namespace platform
