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
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"

namespace testsupport {

// A program's name on this target: "haulgate" on Linux, "Haulgate.exe" on Windows.
inline std::string ProgramName(const std::string &stem) {
  const std::string suffix = platform::ProgramFileSuffix();
  return (suffix.empty() ? stem : std::string(1, static_cast<char>(stem[0] - 'a' + 'A')) + stem.substr(1)) + suffix;
}

// The built programs copied into the folder, with the right to run.
inline void InstallPrograms(const std::vector<std::string> &names, const std::filesystem::path &folder) {
  namespace fs = std::filesystem;
  for (const std::string &name : names) {
    fs::copy_file(testenv::BinDir() / name, folder / name);
    fs::permissions(folder / name, fs::perms::owner_all, fs::perm_options::add);
  }
}

// What the real programs need in a test: no windows, the test's temporary
// and runtime folders. TMPDIR would give the Windows programs a wineserver
// of their own, out of sight of the test's guard questions.
inline Environment UnattendedEnvironment(const std::filesystem::path &tmp, const std::filesystem::path &run) {
  Environment env;
  env.set["HAULO_UNATTENDED"] = "1";
  env.set["XDG_RUNTIME_DIR"] = PathUtf8(run);
  if (!platform::ProgramFileSuffix().empty())
    env.set["TMP"] = env.set["TEMP"] = PathUtf8(tmp);
  else
    env.set["TMPDIR"] = PathUtf8(tmp);
  return env;
}

class LinkSandbox {
public:
  LinkSandbox() {
    namespace fs = std::filesystem;
    www = root.Path() / "www";
    inst = root.Path() / "inst";
    app = root.Path() / "app";
    work = root.Path() / "work";
    tmp = root.Path() / "tmp";
    run = root.Path() / "run";
    for (const auto &d : {www, inst, tmp, run}) fs::create_directories(d);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    InstallPrograms({Starter(), Loader()}, inst);
    fs::copy_file(TestAppProgram(), www / "sample.bin");
    ConfigDocument doc;
    doc.Set("StartApp", App())
        .Set("AppFolder", PathUtf8(app))
        .Set("WorkFolder", PathUtf8(work))
        .Set("AppSize", std::to_string(fs::file_size(www / "sample.bin")));
    doc.File("Files", "sample.bin", App(), true, false, Sha256Base64(testenv::ReadFile(www / "sample.bin")));
    testenv::WriteFile(www / "app.xml", doc.Xml());
    server = std::make_unique<NginxServer>(www);
    // Letters only: xdg-open takes a "scheme" with digits for a file name.
    std::random_device random;
    scheme = "haulo-test-";
    for (int i = 0; i < 10; ++i) scheme += static_cast<char>('a' + random() % 26);
  }
  ~LinkSandbox() { EndProgramsUnder(root.Path()); }
  LinkSandbox(const LinkSandbox &) = delete;
  LinkSandbox &operator=(const LinkSandbox &) = delete;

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

  // What the programs need: no windows, the sandbox's temporary and runtime folders.
  Environment ProgramEnvironment() const { return UnattendedEnvironment(tmp, run); }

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

  testenv::TempDir root;
  std::filesystem::path www, inst, app, work, tmp, run;
  std::unique_ptr<NginxServer> server;
  std::string scheme;
};

} // namespace testsupport
