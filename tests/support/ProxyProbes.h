#pragma once
// Layers for the proxy paths in tests: a system proxy configuration from a
// table, a credential prompt that answers from a script, and a credential
// file layer that counts (and, when asked, fails). Each installs itself for
// its lifetime.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/SysUtils.h"
#include "platform/CredentialPrompt.h"
#include "platform/OsError.h"
#include "platform/SystemProxy.h"
#include "transfer/CredentialFile.h"

namespace testsupport {

class SystemProxyProbe : public platform::TSystemProxyLayer {
public:
  SystemProxyProbe() : FUse(*this) {}

  // What the user's configuration says; false: it cannot be read.
  platform::TSystemProxySettings Settings;
  bool Readable = true;
  // The automatic configuration's answer; false: it fails.
  bool AutomaticAnswers = true;
  std::string AutomaticProxy, AutomaticBypass;
  // Raised by the next reads (a failure inside the discovery).
  std::string ReadError;

  int Reads = 0;
  std::vector<std::string> AutomaticQueries; // the addresses asked for
  std::function<void()> OnRead;

  // A manual setting alone.
  void Manual(const std::string &proxy, const std::string &bypass = "") {
    Settings = platform::TSystemProxySettings();
    Settings.ProxyList = proxy;
    Settings.BypassList = bypass;
  }

  bool ReadUserSettings(platform::TSystemProxySettings &settings) override {
    ++Reads;
    if (OnRead) OnRead();
    if (!ReadError.empty()) throw Exception(ReadError);
    settings = Settings;
    return Readable;
  }
  bool QueryAutomatic(const std::string &url, bool, const std::string &, std::string &proxyList,
                      std::string &bypassList) override {
    AutomaticQueries.push_back(url);
    proxyList = AutomaticAnswers ? AutomaticProxy : std::string();
    bypassList = AutomaticAnswers ? AutomaticBypass : std::string();
    return AutomaticAnswers;
  }

private:
  TScopedLayer<platform::TSystemProxyLayer> FUse;
};

class CredentialPromptProbe : public platform::TCredentialPromptLayer {
public:
  struct Answer {
    bool Confirmed = true;
    std::string UserName, Password;
  };
  CredentialPromptProbe() : FUse(*this) {}

  // One answer per prompt, in order; with none left the prompt is cancelled.
  std::deque<Answer> Answers;
  // What each prompt was shown.
  std::vector<platform::TCredentialPromptInfo> Shown;

  void Give(const std::string &user, const std::string &password) { Answers.push_back({true, user, password}); }
  void Cancel() { Answers.push_back({false, "", ""}); }

  bool Prompt(const platform::TCredentialPromptInfo &info, std::string &userName, std::string &password) override {
    Shown.push_back(info);
    if (Answers.empty()) return false;
    const Answer answer = Answers.front();
    Answers.pop_front();
    userName = answer.UserName;
    password = answer.Password;
    return answer.Confirmed;
  }

private:
  TScopedLayer<platform::TCredentialPromptLayer> FUse;
};

// Reads, writes and deletes the real file, counting each; writes fail while
// FailWrites is set.
class CredentialFileProbe : public TCredentialFileLayer {
public:
  CredentialFileProbe() : FUse(*this) {}

  int Reads = 0, Writes = 0, Deletes = 0;
  bool FailWrites = false;
  std::vector<std::string> WrittenPaths;

  uint32_t Read(const std::string &path, std::string &bytes) override {
    ++Reads;
    return TCredentialFileLayer::Read(path, bytes);
  }
  uint32_t Write(const std::string &path, const std::string &bytes) override {
    ++Writes;
    WrittenPaths.push_back(path);
    if (FailWrites) return platform::ErrorCodeOf(platform::ErrorKind::AccessDenied);
    return TCredentialFileLayer::Write(path, bytes);
  }
  void Delete(const std::string &path) override {
    ++Deletes;
    TCredentialFileLayer::Delete(path);
  }

private:
  TScopedLayer<TCredentialFileLayer> FUse;
};

} // namespace testsupport
