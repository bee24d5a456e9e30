#pragma once
// End-to-end runs of the real downloader against a real nginx: a published
// folder, the program copied into a folder of its own, the application, work,
// temporary and runtime folders of one test, documents built with
// ConfigDocument, and a way to stop the running program at a moment of the
// test's choosing and kill it there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/Hex.h"
#include "support/InstallSandbox.h"
#include "support/NginxServer.h"
#include "support/TestEnv.h"

namespace testsupport {

// An INI text in the system's code page, each line ending in CR LF.
inline std::string AnsiIniText(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines) text += platform::Utf8ToAnsi(line) + "\r\n";
  return text;
}

class HaulkitSandbox : public ::testing::Test, public InstallSandbox {
protected:
  void SetUp() override {
    Lay({.inst = "ws", .programs = {ProgramName("haulkit")}});
    // The application is installed already; a test of a first run removes it.
    for (const auto &d : {app, ver}) std::filesystem::create_directories(d);
    exe = ws / ProgramName("haulkit");
  }

  // The settings of an application in `app` whose program is prog.exe.
  ConfigDocument Document(const std::string &appSize = "1000") const {
    ConfigDocument doc;
    doc.Set("StartApp", "prog.exe")
        .Set("AppFolder", PathUtf8(app))
        .Set("WorkFolder", PathUtf8(work))
        .Set("AppSize", appSize)
        .Set("ShowSplash", "Never");
    return doc;
  }
  void Publish(const ConfigDocument &doc) { testenv::WriteFile(www / "app.xml", doc.Xml()); }
  // Puts a file on the server with a time later than any copy fetched before.
  void PublishFile(const std::string &name, const std::string &bytes) {
    const bool existed = std::filesystem::exists(www / name);
    const auto before = existed ? std::filesystem::last_write_time(www / name) : std::filesystem::file_time_type();
    testenv::WriteFile(www / name, bytes);
    if (existed) std::filesystem::last_write_time(www / name, before + std::chrono::seconds(10));
  }

  // Publishes the archive as data.zip, to be expanded, with the checks.
  void PublishRelease(const std::string &archive, const std::vector<DocVerCheck> &checks = {}) {
    PublishFile("data.zip", archive);
    auto doc = Document();
    DocFile f;
    f.URL = "data.zip";
    f.LocalPath = "data.zip";
    f.Unzip = true;
    f.Hash = Sha256Base64(archive);
    f.VerChecks = checks;
    doc.File(f);
    Publish(doc);
  }

  // The sandbox's environment with TMPDIR set on Windows too: each run of
  // the downloader alone under Wine has a wineserver of its own.
  Environment ProgramEnvironment() const {
    Environment env = InstallSandbox::ProgramEnvironment();
    env.set["TMPDIR"] = env.set["TMP"] = env.set["TEMP"] = PathUtf8(tmp);
    return env;
  }
  std::vector<std::string> Arguments() const { return {Base(), "app.xml", ""}; }

  ProcessResult Run() {
    auto result = RunProcess(PathUtf8(exe), Arguments(), ProgramEnvironment(), 240000);
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  void Start(ChildProcess &child) { child.Start(PathUtf8(exe), Arguments(), ProgramEnvironment()); }

  // Lets the program run in slices of about a millisecond and looks at its
  // files while it stands still; kills it, still stopped, as soon as the
  // condition holds. False when the program ended (or the time ran out) first.
  // A condition that cannot read a file counts as not yet: on Windows the
  // stopped program may hold it open without sharing it with a reader (a
  // placed archive, an INI text being written).
  static bool KillWhen(ChildProcess &child, const std::function<bool()> &condition, int timeoutMs = 200000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto holds = [&] {
      try {
        return condition();
      } catch (const std::runtime_error &) {
        return false;
      }
    };
    while (std::chrono::steady_clock::now() < deadline) {
      child.Suspend();
      if (!child.IsRunning()) return false;
      if (holds()) {
        child.Kill();
        child.Wait(30000);
        return true;
      }
      child.Resume();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // The work files of ours anywhere in the test's folders: expansion
  // markers, staged entries, new copies of INI texts, stamp backups and
  // extracted stamps, download work files, lock files.
  std::vector<std::string> WorkFilesLeft() const {
    std::vector<std::string> left;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root.Path())) {
      if (e.path().parent_path() == www || e.path().parent_path() == run) continue;
      const std::string name = PathUtf8(e.path().filename());
      const bool ours = name.find(".~") != std::string::npos || name.find("._bak_") != std::string::npos ||
                        name.find("._@#") != std::string::npos ||
                        (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") ||
                        (e.path().parent_path() == work && name.size() > 4 && name.substr(name.size() - 4) == ".VER");
      if (ours) left.push_back(PathUtf8(e.path()));
    }
    return left;
  }

  static std::string Ini(const std::vector<std::string> &lines) { return AnsiIniText(lines); }

  // The downloader's own folder, the sandbox's installation folder.
  const std::filesystem::path &ws = inst;
  std::filesystem::path ver = root.Path() / "ver", exe;
};

} // namespace testsupport
