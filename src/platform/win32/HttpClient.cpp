// The HTTP client over WinHTTP, synchronous: every call, and with it the
// receive callback, runs on the calling thread. One session serves the whole
// client, so WinHTTP pools and reuses its connections.
#include "platform/HttpClient.h"

#include "platform/win32/win32.h"

#include <algorithm>
#include <vector>

#include "base/Base64.h"
#include "base/ServerAddress.h"
#include "base/TextUtf.h"

namespace platform {
namespace {

using win32::Narrow;
using win32::Widen;

using win32::InternetHandle;

// Gives the system's text for a code without its closing line break, or "WinHTTP error 12345" if
// there is none.
std::string ErrorText(DWORD code) {
  wchar_t *buffer = nullptr;
  // The texts of WinHTTP's own codes are in winhttp.dll, the others in the system's table. Inserts
  // are ignored because no arguments are passed for them.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST ? FORMAT_MESSAGE_FROM_HMODULE
                                                                                : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD n = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), code, 0,
                                 reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = Narrow(std::wstring_view(buffer, n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  }
  // FormatMessageW allocated the buffer itself, so it has to go back through LocalFree.
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "WinHTTP error " + std::to_string(code);
  return text;
}

std::wstring QueryText(HINTERNET request, DWORD info) {
  DWORD size = 0;
  // The first call only asks for the size in bytes and is expected to fail; another error, such as
  // a header that is absent, gives an empty text.
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::wstring();
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::wstring();
  // After success the size no longer counts the terminator: for "OK" the first call says 6 bytes
  // and the second 4, which makes 2 characters.
  return std::wstring(buffer.data(), size / sizeof(wchar_t));
}

// Appends one entry for each header line, in order, so a repeated header stays as several entries.
// Lines without a colon, such as the empty one at the end, are passed over.
void ParseRawHeaders(const std::wstring &raw, HttpResponse &response) {
  size_t pos = raw.find(L"\r\n"); // skip the status line
  while (pos != std::wstring::npos && pos + 2 < raw.size()) {
    const size_t start = pos + 2;
    const size_t end = raw.find(L"\r\n", start);
    const std::wstring line = raw.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    const size_t colon = line.find(L':');
    if (colon != std::wstring::npos) {
      size_t v = colon + 1;
      while (v < line.size() && (line[v] == L' ' || line[v] == L'\t')) ++v;
      response.Headers.push_back({Narrow(line.substr(0, colon)), Narrow(line.substr(v))});
    }
    // The end of this line is where the next begins; npos after a last line without a break ends
    // the loop.
    pos = end;
  }
}

// The server's certificate failed validation. Wine reports every such failure
// as a secure-channel error.
bool IsCertificateFailure(DWORD error) {
  switch (error) {
  case ERROR_WINHTTP_SECURE_FAILURE:
  case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
  case ERROR_WINHTTP_SECURE_INVALID_CA:
  case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
  case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
  case ERROR_WINHTTP_SECURE_INVALID_CERT:
  case ERROR_WINHTTP_SECURE_CERT_REVOKED:
  case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    return true;
  default:
    return false;
  }
}

// The largest block asked of WinHttpReadData and written to the sink at once.
// (Wine's WinHTTP reads its socket 8 KiB at a time whatever size is asked.)
constexpr int64_t kReceiveBlock = 256 * 1024;

// Returns one scheme from the set the server offers, in the order listed. Basic comes last,
// because it sends the password merely encoded: with Digest and Basic on offer, Digest is taken. 0
// means that none of the four is offered.
DWORD PickAuthScheme(DWORD supported) {
  for (DWORD scheme : {static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NEGOTIATE), static_cast<DWORD>(WINHTTP_AUTH_SCHEME_NTLM),
                       static_cast<DWORD>(WINHTTP_AUTH_SCHEME_DIGEST), static_cast<DWORD>(WINHTTP_AUTH_SCHEME_BASIC)})
    if (supported & scheme) return scheme;
  return 0;
}

// Owns the session and keeps it from one request to the next, while Send opens and closes a
// connection and a request for each address. The proxy, time-outs, callbacks and headers are read
// from the base class at each Send, so a change takes effect with the next request or redirect.
class WinHttpClient : public HttpClient {
public:
  WinHttpClient() { OpenSession(std::wstring()); }
  ~WinHttpClient() override {
    if (FSession != nullptr) WinHttpCloseHandle(FSession);
  }

protected:
  HttpResponse Execute(const std::string &method, const std::string &url, HttpBodySink *body) override {
    return Send(method, url, body, 0);
  }

private:
  // One request, after `redirects` redirects followed by hand.
  HttpResponse Send(const std::string &method, const std::string &url, HttpBodySink *body, int32_t redirects);

  // The proxy belongs to the session (where every WinHTTP, Wine's included,
  // honours it); a changed proxy setting opens a new session.
  void OpenSession(const std::wstring &proxy);

  HINTERNET FSession = nullptr;
  // The proxy FSession was opened with; Send compares it with the current setting.
  std::wstring FSessionProxy;
};

void WinHttpClient::OpenSession(const std::wstring &proxy) {
  // The session's agent is the User-Agent of its every request, to a proxy too.
  const std::wstring agent = Widen(HttpUserAgent());
  // An empty name does not mean a direct connection: WinHTTP's default proxy setting for the
  // machine then applies.
  HINTERNET session = proxy.empty() ? WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                                    : WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    const DWORD error = GetLastError();
    throw EHttpClientError("The HTTP client could not be created: " + ErrorText(error), error);
  }
  // Older systems offer TLS 1.2 only when asked, and refuse the TLS 1.3 flag
  // where they do not know it: then 1.2 alone.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  // The old session is closed only once the new one is open, so after the exception above the
  // client still has a working session and its matching proxy text.
  if (FSession != nullptr) WinHttpCloseHandle(FSession);
  FSession = session;
  FSessionProxy = proxy;
}

bool IsFollowedRedirect(DWORD code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

HttpResponse WinHttpClient::Send(const std::string &method, const std::string &url, HttpBodySink *body,
                                 int32_t redirects) {
  const std::wstring wideUrl = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for a pointer into wideUrl and the part's length. The
  // parts have no terminator of their own, so they are copied by length while wideUrl lives.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    const DWORD code = GetLastError();
    throw EHttpClientError("The address cannot be used: " + url, code);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // WinHTTP splits off the query: "/a" and "?b=1" are joined again to "/a?b=1".
  if (parts.lpszExtraInfo != nullptr) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  const std::wstring proxy =
      FProxy.Host.empty() ? std::wstring() : Widen(FProxy.Host) + L":" + std::to_wstring(FProxy.Port);
  // Done before the connection is opened, because a changed proxy closes the session that a
  // connection would depend on.
  if (proxy != FSessionProxy) OpenSession(proxy);

  InternetHandle connection(WinHttpConnect(FSession, host.c_str(), parts.nPort, 0));
  if (!connection) throw EHttpRequestError("The HTTP request failed: " + ErrorText(GetLastError()), GetLastError());
  // Declared after connection, so it is destroyed first: the request closes before the connection
  // it belongs to.
  InternetHandle request(WinHttpOpenRequest(connection.Get(), Widen(method).c_str(), path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) throw EHttpRequestError("The HTTP request failed: " + ErrorText(GetLastError()), GetLastError());
  HINTERNET h = request.Get();

  // The values are in milliseconds, and 0 sets no limit, as here for the name lookup. Sending
  // shares the receive time-out.
  WinHttpSetTimeouts(h, 0, static_cast<int>(FTimeouts.Connect), static_cast<int>(FTimeouts.Receive),
                     static_cast<int>(FTimeouts.Receive));
  // The wait for the response head has a time-out of its own.
  DWORD responseTimeout = FTimeouts.Receive == 0 ? static_cast<DWORD>(-1) : FTimeouts.Receive;
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout, sizeof responseTimeout);
  // A redirect that someone is to see first is followed by hand, below.
  const bool followByHand = FHandleRedirects && FOnRedirect;
  // With FHandleRedirects off, a 3xx answer comes back to the caller like any other. With it on
  // and no FOnRedirect, WinHTTP follows by itself but refuses to go from https to http.
  DWORD policy = FHandleRedirects && !followByHand ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                                   : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  // A negative limit would turn into a huge unsigned number, so it counts as 0.
  DWORD maxRedirects = static_cast<DWORD>(FMaxRedirects < 0 ? 0 : FMaxRedirects);
  WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects, sizeof maxRedirects);

  for (const auto &header : FCustomHeaders) {
    const std::wstring line = Widen(header.Name + ": " + header.Value);
    // A header of the same name is replaced, so of two custom headers with one name the later
    // wins.
    WinHttpAddRequestHeaders(h, line.c_str(), static_cast<DWORD>(-1), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }

  // Each of these three flags allows one kind of second try, and is set before the loop goes round
  // again. So the request is sent four times at most, and the loop must end.
  bool certificateAccepted = false;
  bool proxyAuthTried = false;
  bool noClientCertificate = false;
  DWORD status = 0;
  for (;;) {
    DWORD error = 0;
    // The answer is awaited only if the sending worked, and the error code is read before another
    // call can change it.
    if (!WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(h, nullptr))
      error = GetLastError();
    if (IsCertificateFailure(error) && !certificateAccepted) {
      // Without a callback this stays false, and the certificate is refused.
      bool accepted = false;
      if (FOnValidateServerCertificate) {
        HttpCertificateInfo info;
        info.Host = Narrow(host);
        info.Reason = ErrorText(error);
        FOnValidateServerCertificate(info, accepted);
      }
      if (!accepted) throw EHttpCertificateError("The server's certificate was not accepted: " + ErrorText(error), error);
      // Set on this request alone, so the next request or redirect asks again. A fault these flags
      // do not cover, such as a revoked certificate, fails again on the second try and is thrown
      // below.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
      WinHttpSetOption(h, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
      certificateAccepted = true;
      continue;
    }
    if (IsCertificateFailure(error))
      throw EHttpCertificateError("The server's certificate was not accepted: " + ErrorText(error), error);
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED && !FOnNeedClientCertificate && !noClientCertificate) {
      // Nobody to ask: go on without a certificate, as libcurl does.
      WinHttpSetOption(h, WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
      noClientCertificate = true;
      continue;
    }
    if (error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
      // The callback is only told of the wish; it cannot supply a certificate, and the request
      // fails in either case.
      if (FOnNeedClientCertificate) FOnNeedClientCertificate(Narrow(host));
      throw EHttpCertificateError("The server asked for a client certificate: " + ErrorText(error), error);
    }
    // An answer that cannot be read (also Wine's report of a connection closed
    // without one) is a failure to receive the response.
    if (error == ERROR_WINHTTP_REDIRECT_FAILED || error == ERROR_WINHTTP_INVALID_URL ||
        error == ERROR_WINHTTP_UNRECOGNIZED_SCHEME)
      throw EHttpClientError("The HTTP request failed: " + ErrorText(error), error);
    if (error != 0) throw EHttpRequestError("The HTTP request failed: " + ErrorText(error), error);

    DWORD size = sizeof status;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    // Only with a proxy and credentials set, and only once: a second 407 means they were refused,
    // and it is returned as the response.
    if (status == 407 && !proxyAuthTried && !FProxy.Host.empty() &&
        (!FProxy.UserName.empty() || !FProxy.Password.empty())) {
      DWORD supported = 0, first = 0, target = 0;
      proxyAuthTried = true;
      bool resend = false;
      if (WinHttpQueryAuthSchemes(h, &supported, &first, &target) && target == WINHTTP_AUTH_TARGET_PROXY) {
        const DWORD scheme = PickAuthScheme(supported);
        const std::wstring user = Widen(FProxy.UserName);
        std::wstring password = Widen(FProxy.Password);
        // WinHTTP keeps the credentials for this request and answers the challenge with them when
        // it is sent again.
        resend = scheme != 0 && WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, scheme, user.c_str(),
                                                      password.c_str(), nullptr);
        // A plain memset just before the string's end could be optimized away; SecureZeroMemory is
        // not.
        SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
      } else if (!secure) {
        // Wine finds no proxy challenge: answer a Basic one from the raw
        // headers. Never inside a tunnel, where the header would reach the server.
        HttpResponse head;
        ParseRawHeaders(QueryText(h, WINHTTP_QUERY_RAW_HEADERS_CRLF), head);
        for (const auto &header : head.Headers)
          if (SameTextAscii(header.Name, "Proxy-Authenticate") && SameTextAscii(header.Value.substr(0, 5), "Basic"))
            resend = true;
        if (resend) {
          std::string secret = FProxy.UserName + ":" + FProxy.Password;
          std::wstring line = Widen("Proxy-Authorization: Basic " +
                                    EncodeBase64(reinterpret_cast<const uint8_t *>(secret.data()), secret.size(),
                                                 TBase64FormattingOptions::None));
          // If the header cannot be added there is no use in sending again, and the 407 goes to
          // the caller.
          resend = WinHttpAddRequestHeaders(h, line.c_str(), static_cast<DWORD>(-1),
                                            WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
          SecureZeroMemory(secret.data(), secret.size());
          SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
        }
      }
      if (resend) {
        // The refusal's body goes nowhere; the request is sent again.
        char drain[4096];
        DWORD read = 0;
        // The body has to be read to its end before the same connection can carry the request
        // again.
        while (WinHttpReadData(h, drain, sizeof drain, &read) && read > 0) {
        }
        continue;
      }
    }
    break;
  }

  if (followByHand && IsFollowedRedirect(status)) {
    const std::string location = Narrow(QueryText(h, WINHTTP_QUERY_LOCATION));
    // A redirect without a Location leads nowhere and is returned as the response.
    if (!location.empty()) {
      // The Location may be relative, so it is resolved against the address just asked.
      const std::string target = address::ResolveReference(url, location);
      if (secure && SameTextAscii(std::string_view(target).substr(0, 5), "http:"))
        throw EHttpClientError("The redirect from a secure address to a plain one was refused.",
                               ERROR_WINHTTP_REDIRECT_FAILED);
      // The count starts at 0: with a limit of 5, five redirects are followed and the sixth
      // throws.
      if (redirects >= FMaxRedirects)
        throw EHttpClientError("The HTTP request failed: too many redirects.", ERROR_WINHTTP_REDIRECT_FAILED);
      // Called after both checks, so the callback never sees a target that is then refused.
      FOnRedirect(target);
      // The next Send may open a new session if the proxy has changed, so the handles under the
      // old one are closed first, the request before its connection.
      request.Reset();
      connection.Reset();
      return Send(method, target, body, redirects + 1);
    }
  }

  HttpResponse response;
  response.StatusCode = static_cast<int32_t>(status);
  response.StatusText = Narrow(QueryText(h, WINHTTP_QUERY_STATUS_TEXT));
  ParseRawHeaders(QueryText(h, WINHTTP_QUERY_RAW_HEADERS_CRLF), response);
  // A caller without a sink wants the head alone; the body is left unread and the request closes
  // on return.
  if (body == nullptr) return response;

  const int64_t contentLength = DeclaredContentLength(response);
  // The body of an error answer still goes to the sink, but without progress reports.
  const bool report = FOnReceiveData && response.StatusCode < 300;
  bool abort = false;
  if (report) {
    // A first report with 0 bytes gives the callback the length, and a chance to abort before
    // anything is written.
    FOnReceiveData(contentLength, 0, abort);
    if (abort) throw EHttpClientError("The transfer was aborted.", ERROR_CANCELLED);
  }
  // Bytes beyond the declared length are never part of the body (Wine's
  // WinHTTP hands them over when they arrive with it).
  int64_t limit = contentLength;
  if (limit < 0 && response.HasHeader("Content-Length") && response.HeaderValue("Content-Length") == "0") limit = 0;
  // With a transfer encoding the declared length does not measure the body, so reading goes on
  // until WinHTTP reports the end.
  if (!response.HeaderValue("Transfer-Encoding").empty()) limit = -1;
  // A body of known length smaller than a block gets a buffer of its size.
  // The buffer is not cleared: only what WinHTTP wrote into it is used.
  const DWORD bufferSize =
      static_cast<DWORD>(limit >= 0 && limit < kReceiveBlock ? std::max<int64_t>(limit, 1) : kReceiveBlock);
  const std::unique_ptr<char[]> buffer(new char[bufferSize]);
  int64_t total = 0;
  while (limit < 0 || total < limit) {
    DWORD read = 0;
    if (!WinHttpReadData(h, buffer.get(), bufferSize, &read)) {
      const DWORD error = GetLastError();
      throw EHttpClientError("The response body broke off: " + ErrorText(error), error);
    }
    // A successful read of 0 bytes is the end of the body.
    if (read == 0) break;
    // With a limit of 10, 8 bytes written and 5 just read, only 2 more are passed on.
    if (limit >= 0 && total + read > limit) read = static_cast<DWORD>(limit - total);
    body->Write(buffer.get(), read);
    total += read;
    if (report) {
      FOnReceiveData(contentLength, total, abort);
      // The block just reported is already in the sink, so an aborted transfer leaves a partial
      // body there.
      if (abort) throw EHttpClientError("The transfer was aborted.", ERROR_CANCELLED);
    }
  }
  // An early end also arrives as a read of 0 bytes, and without this check a cut-off body would
  // pass for a whole one. A body of unknown length cannot be checked so.
  if (contentLength > 0 && total < contentLength)
    throw EHttpClientError("The response body broke off: the connection closed before the whole body arrived.",
                           ERROR_WINHTTP_CONNECTION_ERROR);
  return response;
}

} // namespace

// The session is opened in the constructor, so this throws EHttpClientError if WinHTTP cannot
// start one.
std::unique_ptr<HttpClient> CreateHttpClient() { return std::make_unique<WinHttpClient>(); }

} // namespace platform
