#include "support/UserProxySetting.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

const wchar_t *const kConnections = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
const wchar_t *const kValue = L"DefaultConnectionSettings";

void PutText(std::vector<BYTE> &blob, const std::string &text) {
  const DWORD length = static_cast<DWORD>(text.size());
  const BYTE *p = reinterpret_cast<const BYTE *>(&length);
  blob.insert(blob.end(), p, p + sizeof length);
  blob.insert(blob.end(), text.begin(), text.end());
}

void PutDword(std::vector<BYTE> &blob, DWORD value) {
  const BYTE *p = reinterpret_cast<const BYTE *>(&value);
  blob.insert(blob.end(), p, p + sizeof value);
}

} // namespace

struct ScopedUserProxySetting::Saved {
  std::optional<std::vector<BYTE>> Previous;
};

void ClearProxyVariables(Environment &env) {
  for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
    env.unset.push_back(name);
}

ScopedUserProxySetting::ScopedUserProxySetting(const UserProxy &setting, Environment &env)
    : FSaved(std::make_unique<Saved>()) {
  ClearProxyVariables(env);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    throw std::runtime_error("the Internet settings cannot be opened");
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<BYTE> previous(size);
    if (RegQueryValueExW(key, kValue, nullptr, &type, previous.data(), &size) == ERROR_SUCCESS) {
      previous.resize(size);
      FSaved->Previous = previous;
    }
  }
  // The layout the Internet settings keep: a version, a counter, the flags
  // (1 direct, 2 named proxy, 4 configuration script, 8 auto-detection), then
  // the proxy, the bypass list and the script address, each as a length and
  // its ANSI characters.
  DWORD flags = 1;
  if (!setting.Proxy.empty()) flags |= 2;
  if (!setting.ScriptUrl.empty()) flags |= 4;
  std::vector<BYTE> blob;
  PutDword(blob, 0x46);
  PutDword(blob, 0);
  PutDword(blob, flags);
  PutText(blob, setting.Proxy);
  // The setting is the whole prefix's while it stands, also for the suites
  // that run beside this one in-process against servers at 127.0.0.1: they
  // go straight to them. The runs that use the proxy name their server
  // "localhost".
  PutText(blob, setting.Bypass.empty() ? std::string("127.0.0.1") : setting.Bypass + ";127.0.0.1");
  PutText(blob, setting.ScriptUrl);
  for (int i = 0; i < 8; ++i) PutDword(blob, 0);
  const LONG rc = RegSetValueExW(key, kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) throw std::runtime_error("the Internet settings cannot be written");
}

ScopedUserProxySetting::~ScopedUserProxySetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kConnections, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
  if (FSaved->Previous)
    RegSetValueExW(key, kValue, 0, REG_BINARY, FSaved->Previous->data(), static_cast<DWORD>(FSaved->Previous->size()));
  else
    RegDeleteValueW(key, kValue);
  RegCloseKey(key);
}

} // namespace testsupport
