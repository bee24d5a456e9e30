#pragma once
// An HTTP/1.1 client: GET into a caller's sink, HEAD, named request headers,
// automatic redirects, a receive-data callback on the calling thread, proxy
// settings with credentials and certificate callbacks. One client serves a
// whole run; it reuses its connections from one request to the next.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/SysUtils.h"

namespace platform {

// A failure while sending the request or waiting for the response: name
// resolution, connection, send, receive of the response head, time-out.
class EHttpRequestError : public Exception {
public:
  EHttpRequestError(std::string message, uint32_t code) : Exception(std::move(message)), FCode(code) {}
  // The library's own error code (CURLcode, WinHTTP error).
  uint32_t Code() const noexcept { return FCode; }

private:
  uint32_t FCode;
};

// The server's certificate was not accepted, or the server asked for a client
// certificate that the client does not give.
class EHttpCertificateError : public EHttpRequestError {
public:
  using EHttpRequestError::EHttpRequestError;
};

// Any other failure of the client: the body breaks off, too many redirects, an
// address the client cannot use, a transfer aborted by the callback.
class EHttpClientError : public Exception {
public:
  EHttpClientError(std::string message, uint32_t code) : Exception(std::move(message)), FCode(code) {}
  uint32_t Code() const noexcept { return FCode; }

private:
  uint32_t FCode;
};

struct HttpHeader {
  std::string Name;
  std::string Value;
};

// The head of the final response (after redirects).
struct HttpResponse {
  int32_t StatusCode = 0;
  std::string StatusText;
  std::vector<HttpHeader> Headers;
  // The first header of that name (case-insensitive); empty when absent.
  std::string HeaderValue(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// Where a GET writes the body. Write raises on failure; the exception ends the
// request and leaves Get unchanged.
class HttpBodySink {
public:
  virtual ~HttpBodySink() = default;
  virtual void Write(const void *data, size_t size) = 0;
};

// An empty Host means the client's default proxy behaviour (WinHTTP: its
// system setting; libcurl: none, the proxy environment variables being the
// proxy discovery's to read).
struct HttpProxySettings {
  std::string Host;
  int32_t Port = 0;
  std::string Scheme = "http";
  std::string UserName;
  std::string Password;
};

struct HttpCertificateInfo {
  std::string Host;
  // Why the client's own validation refused it.
  std::string Reason;
};

// Milliseconds; 0 waits without limit. The defaults are WinHTTP's own.
struct HttpTimeouts {
  uint32_t Connect = 60000;
  // Longest silence while waiting for the response or for the next block of
  // the body.
  uint32_t Receive = 30000;
};

class HttpClient {
public:
  // (content length or -1 when the response declares none or zero, body bytes
  // so far, abort flag). Called with 0 before the first body byte and after
  // every block, and only for statuses below 300.
  using ReceiveDataEvent = std::function<void(int64_t contentLength, int64_t readCount, bool &abort)>;
  // Called when the server's certificate fails validation; setting `accepted`
  // makes the client go on with that certificate for this request.
  using ValidateServerCertificateEvent = std::function<void(const HttpCertificateInfo &info, bool &accepted)>;
  // Called when the server asks for a client certificate; none is given, and
  // the request then ends with EHttpCertificateError.
  using NeedClientCertificateEvent = std::function<void(const std::string &host)>;
  // Called before a redirect is followed, with the address it leads to
  // (resolved against the address that answered); an error it raises
  // refuses the redirect and ends the request with that error.
  using RedirectEvent = std::function<void(const std::string &target)>;

  // Wipes the proxy password.
  virtual ~HttpClient();

  // An empty value clears the header, which is then not sent.
  void SetCustomHeader(const std::string &name, const std::string &value);
  std::string CustomHeader(const std::string &name) const;

  // Followed redirects never lead from an https: address to a plain http:
  // one; such a redirect ends the request with EHttpClientError.
  void SetHandleRedirects(bool value) { FHandleRedirects = value; }
  bool HandleRedirects() const { return FHandleRedirects; }
  void SetMaxRedirects(int32_t value) { FMaxRedirects = value; }
  int32_t MaxRedirects() const { return FMaxRedirects; }

  void SetProxy(const HttpProxySettings &proxy);
  const HttpProxySettings &Proxy() const { return FProxy; }
  // Keeps host, port and scheme.
  void SetProxyCredentials(const std::string &userName, const std::string &password);

  void SetTimeouts(const HttpTimeouts &timeouts) { FTimeouts = timeouts; }
  const HttpTimeouts &Timeouts() const { return FTimeouts; }

  void SetOnReceiveData(ReceiveDataEvent handler) { FOnReceiveData = std::move(handler); }
  void SetOnValidateServerCertificate(ValidateServerCertificateEvent handler) {
    FOnValidateServerCertificate = std::move(handler);
  }
  void SetOnNeedClientCertificate(NeedClientCertificateEvent handler) { FOnNeedClientCertificate = std::move(handler); }
  void SetOnRedirect(RedirectEvent handler) { FOnRedirect = std::move(handler); }

  // The body goes into `body` as it arrives, for every status.
  HttpResponse Get(const std::string &url, HttpBodySink &body) { return Execute("GET", url, &body); }
  HttpResponse Head(const std::string &url) { return Execute("HEAD", url, nullptr); }

protected:
  // One request; `body` is null for HEAD.
  virtual HttpResponse Execute(const std::string &method, const std::string &url, HttpBodySink *body) = 0;

  // Header names in the case they were set, in the order they were set.
  std::vector<HttpHeader> FCustomHeaders;
  bool FHandleRedirects = true;
  int32_t FMaxRedirects = 10;
  HttpProxySettings FProxy;
  HttpTimeouts FTimeouts;
  ReceiveDataEvent FOnReceiveData;
  ValidateServerCertificateEvent FOnValidateServerCertificate;
  NeedClientCertificateEvent FOnNeedClientCertificate;
  RedirectEvent FOnRedirect;
};

// The client of this platform. Every request it makes, to a server or a
// proxy, names the program in its User-Agent header: HttpUserAgent().
std::unique_ptr<HttpClient> CreateHttpClient();

// "Haulkit/<version> (<system and version>; <architecture>)", for example
// "Haulkit/1.4.0 (Windows 10.0.19045; x86 on x64)" or
// "Haulkit/1.4.0 (Linux 6.1.0; x86_64)": server logs tell the clients and
// their versions apart by it.
const std::string &HttpUserAgent();

// The content length a response declares, -1 when none or zero.
int64_t DeclaredContentLength(const HttpResponse &response);

} // namespace platform
