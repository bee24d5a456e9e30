#pragma once
// An installed pair of programs for tests that start the real starter the
// way a link does: the built starter and downloader copied into a folder of
// the test's, a real nginx serving a published stand-in application, the
// folders the programs use, and the starts of the application as it records
// them. A scheme name of the test's own keeps the user's registrations apart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/PathRules.h"
#include "platform/SingleInstance.h"
#include "support/ChildProcess.h"
#include "support/ConfigDocument.h"
#include "support/Hex.h"
#include "support/InstallSandbox.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"

namespace testsupport {

class LinkSandbox : public InstallSandbox {
public:
  LinkSandbox() {
    namespace fs = std::filesystem;
    Lay({.programs = {Starter(), Loader()}});
    fs::copy_file(TestAppProgram(), www / "sample.bin");
    ConfigDocument doc;
    doc.Set("StartApp", App())
        .Set("AppFolder", PathUtf8(app))
        .Set("WorkFolder", PathUtf8(work))
        .Set("AppSize", std::to_string(fs::file_size(www / "sample.bin")));
    doc.File("Files", "sample.bin", App(), true, false, Sha256Base64(testenv::ReadFile(www / "sample.bin")));
    testenv::WriteFile(www / "app.xml", doc.Xml());
    // Letters only: xdg-open takes a "scheme" with digits for a file name.
    std::random_device random;
    scheme = "haulo-test-";
    for (int i = 0; i < 10; ++i) scheme += static_cast<char>('a' + random() % 26);
  }

  static bool Windows() { return !platform::ProgramFileSuffix().empty(); }
  static std::string Starter() { return ProgramName("haulgate"); }
  static std::string Loader() { return ProgramName("haulkit"); }
  static std::string App() { return "Sample" + platform::ProgramFileSuffix(); }

  std::string StarterPath() const { return PathUtf8(inst / Starter()); }
  // A link of the sandbox's scheme to its application.
  // The registration's option that allows this sandbox's server.
  std::string Allow() const { return "--allow=" + server->BaseUrl() + "/"; }

  std::string Link(const std::string &loader = Loader()) const {
    return scheme + ":?url=" + server->BaseUrl() + "/&loader=" + loader + "&config=app.xml&appargs=a1";
  }

  std::vector<TestAppRun> AppRuns() const { return TestAppRuns(app / App()); }

  // What the starter says when --register took the sandbox's scheme.
  std::string RegisteredText() const {
    return scheme + ": のリンクで " + StarterPath() + " を起動するように登録しました。";
  }
  // The error a link gets that names a downloader outside the starter's folder.
  static std::string OutsideLoaderError(const std::string &loader) {
    return "リンクからは、このプログラムのフォルダにあるダウンローダーしか起動できません: " + loader +
           "\n\n[Haulo] エラーコード：7002";
  }
  // The error a link gets whose server the registration does not allow.
  static std::string ServerNotAllowedError() {
    return "は、このパソコンで許されたサーバーではありません。\n\n[Haulo] エラーコード：7002";
  }

  // A shortcut (no link marker) runs the program as its downloader wherever
  // it lies, as the starter always did.
  void ExpectAShortcutRuns(const std::filesystem::path &program) const {
    const auto shortcut = RunProcess(StarterPath(), {Link(PathUtf8(program))}, ProgramEnvironment(), 120000);
    EXPECT_EQ(shortcut.exitCode, 0) << shortcut.err;
    EXPECT_EQ(TestAppRuns(program).size(), 1u);
  }

  // Waits until the application has been started `count` times and neither
  // program runs any more; false when that does not happen within a minute.
  bool AwaitQuiet(size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (AppRuns().size() >= count && !platform::IsInstanceMarkerHeld(Starter()) &&
          !platform::IsInstanceMarkerHeld(Loader()))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::string scheme;
};

} // namespace testsupport
