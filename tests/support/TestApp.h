#pragma once
// The stand-in application of tests/testapp (bin/haulo-testapp): copies of it
// under any name, and the starts it recorded beside itself.
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/PathRules.h"
#include "support/TestEnv.h"

namespace testsupport {

// The built stand-in, as the test program sees it.
inline std::filesystem::path TestAppProgram() {
  return testenv::BinDir() / ("haulo-testapp" + platform::ProgramFileSuffix());
}

// Puts a copy of the stand-in at the path, executable.
inline void InstallTestApp(const std::filesystem::path &target) {
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(TestAppProgram(), target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

// One start of the stand-in: its working folder, its arguments and the
// variables of its environment named HAULO_... ("NAME=value").
struct TestAppRun {
  std::string cwd;
  std::vector<std::string> args;
  std::vector<std::string> env;
  // The value of one of those variables; none when it was not set.
  std::optional<std::string> Env(const std::string &name) const {
    for (const std::string &entry : env)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
    return std::nullopt;
  }
};

inline std::filesystem::path Beside(const std::filesystem::path &program, const std::string &suffix) {
  return program.parent_path() / (program.filename().native() + Utf8Path(suffix).native());
}

// The complete starts the copy at `program` recorded, in order.
inline std::vector<TestAppRun> TestAppRuns(const std::filesystem::path &program) {
  std::vector<TestAppRun> runs;
  std::ifstream in(Beside(program, ".record"), std::ios::binary);
  std::string line;
  TestAppRun current;
  bool open = false;
  while (std::getline(in, line)) {
    if (line == "start") {
      current = TestAppRun{};
      open = true;
    } else if (line == "end") {
      if (open) runs.push_back(current);
      open = false;
    } else if (line.rfind("cwd ", 0) == 0) {
      current.cwd = line.substr(4);
    } else if (line.rfind("arg ", 0) == 0) {
      current.args.push_back(line.substr(4));
    } else if (line.rfind("env ", 0) == 0) {
      current.env.push_back(line.substr(4));
    }
  }
  return runs;
}

// Text the copy at `program` writes to its standard error from now on.
inline void SetTestAppErrorText(const std::filesystem::path &program, const std::string &text) {
  testenv::WriteFile(Beside(program, ".stderr"), text);
}

// The exit code the copy at `program` ends with from now on.
inline void SetTestAppExitCode(const std::filesystem::path &program, const std::string &code) {
  testenv::WriteFile(Beside(program, ".exitcode"), code);
}

} // namespace testsupport
