#pragma once
// One installation of the programs for a test, the layout every test that
// runs them shares: a folder served by a real nginx, the installation folder
// with the built programs copied into it, the application and work folders,
// the user's temporary folder and a private runtime folder for the guards,
// all inside one temporary folder of the test's; and the environment the
// programs run in there. Programs a failed test left behind under it end
// with the sandbox, before its folder goes.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/NginxServer.h"
#include "support/ProgramSweep.h"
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

// Where the folders of an installation lie, each relative to the sandbox's
// temporary folder and with "/" between folders, and what is installed.
struct InstallLayout {
  std::string inst = "inst";
  std::string app = "app";
  std::string work = "work";
  // The built programs copied into the installation folder.
  std::vector<std::string> programs = {};
  // Whether nginx serves `www` at once; a test that fills `www` another way
  // (a publishing run that makes the folder) calls Serve() afterwards.
  bool serve = true;
};

class InstallSandbox {
public:
  InstallSandbox() = default;
  ~InstallSandbox() {
    EndProgramsUnder(root.Path());
    std::error_code ignored;
    if (!previousCwd.empty()) std::filesystem::current_path(previousCwd, ignored);
  }
  InstallSandbox(const InstallSandbox &) = delete;
  InstallSandbox &operator=(const InstallSandbox &) = delete;

  // Makes the folders (the application and work folders are left for the
  // programs to make), installs the programs and, when asked, serves `www`.
  // The runtime folder is the owner's alone, as the user's is.
  void Lay(const InstallLayout &layout) {
    namespace fs = std::filesystem;
    www = root.Path() / "www";
    // A name may hold folders ("installed/app"): in this target's separators,
    // as the programs write the paths they report.
    const auto below = [this](const std::string &name) { return (root.Path() / Utf8Path(name)).make_preferred(); };
    inst = below(layout.inst);
    app = below(layout.app);
    work = below(layout.work);
    tmp = root.Path() / "tmp";
    run = root.Path() / "run";
    for (const auto &d : {inst, tmp, run}) fs::create_directories(d);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    InstallPrograms(layout.programs, inst);
    if (layout.serve) {
      fs::create_directories(www);
      Serve();
    }
  }
  void Serve() { server = std::make_unique<NginxServer>(www); }
  std::string Base() const { return server->BaseUrl() + "/"; }

  // The test process asks the programs' guards itself (the same runtime
  // folder) and starts them from `folder`, where whatever a shell would make
  // of their parameters would show. Both are undone with the sandbox.
  void StandIn(const std::filesystem::path &folder) {
    runtime = std::make_unique<ScopedEnvVar>("XDG_RUNTIME_DIR", PathUtf8(run));
    std::filesystem::create_directories(folder);
    if (previousCwd.empty()) previousCwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }

  // What the programs need: no windows, the sandbox's temporary and runtime folders.
  Environment ProgramEnvironment() const { return UnattendedEnvironment(tmp, run); }

  testenv::TempDir root;
  std::filesystem::path www, inst, app, work, tmp, run;
  std::unique_ptr<NginxServer> server;

private:
  std::unique_ptr<ScopedEnvVar> runtime;
  std::filesystem::path previousCwd;
};

} // namespace testsupport
