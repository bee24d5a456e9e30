#include "platform/HttpClient.h"

#include <algorithm>
#include <charconv>

#include "base/TextUtf.h"
#include "platform/SystemInfo.h"

namespace platform {

std::string HttpResponse::HeaderValue(std::string_view name) const {
  for (const auto &h : Headers)
    if (SameTextAscii(h.Name, name)) return h.Value;
  return std::string();
}

bool HttpResponse::HasHeader(std::string_view name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](const HttpHeader &h) { return SameTextAscii(h.Name, name); });
}

void HttpClient::SetCustomHeader(const std::string &name, const std::string &value) {
  auto it = std::find_if(FCustomHeaders.begin(), FCustomHeaders.end(),
                         [&](const HttpHeader &h) { return SameTextAscii(h.Name, name); });
  if (value.empty()) {
    if (it != FCustomHeaders.end()) FCustomHeaders.erase(it);
  } else if (it != FCustomHeaders.end()) {
    it->Value = value;
  } else {
    FCustomHeaders.push_back({name, value});
  }
}

std::string HttpClient::CustomHeader(const std::string &name) const {
  for (const auto &h : FCustomHeaders)
    if (SameTextAscii(h.Name, name)) return h.Value;
  return std::string();
}

namespace {
void Wipe(std::string &text) {
  volatile char *p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}
} // namespace

HttpClient::~HttpClient() { Wipe(FProxy.Password); }

void HttpClient::SetProxy(const HttpProxySettings &proxy) {
  Wipe(FProxy.Password);
  FProxy = proxy;
}

void HttpClient::SetProxyCredentials(const std::string &userName, const std::string &password) {
  FProxy.UserName = userName;
  Wipe(FProxy.Password);
  FProxy.Password = password;
}

const std::string &HttpUserAgent() {
  static const std::string agent =
      std::string("Haulkit/") + HAULO_VERSION + " (" + SystemNameAndVersion() + "; " + ArchitectureName() + ")";
  return agent;
}

int64_t DeclaredContentLength(const HttpResponse &response) {
  const std::string text = response.HeaderValue("Content-Length");
  int64_t value = -1;
  const char *first = text.data();
  const char *last = text.data() + text.size();
  while (first < last && (*first == ' ' || *first == '\t')) ++first;
  while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || value <= 0) return -1;
  return value;
}

} // namespace platform
