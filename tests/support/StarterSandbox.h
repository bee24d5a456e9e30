#pragma once
// The folders of a run of the starter's code inside the test program: the
// installation folder, the application folder, the user's temporary folder
// (TMPDIR, TMP and TEMP name it; the downloader leaves the document there)
// and a private runtime folder of the test's own for the guards
// (XDG_RUNTIME_DIR). And the child run in which a test's error boxes are
// text on standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/InstallSandbox.h"
#include "support/TestEnv.h"

namespace testsupport {

// Runs the calling test again in a child process, unattended, where its
// boxes go to standard error; gives that run. In the child it returns
// nothing and the test goes on to do its work.
inline std::optional<ProcessResult> InChild() {
  if (IsChildRun()) return std::nullopt;
  const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
  ProcessResult r = RunSelf(std::string(info->test_suite_name()) + "." + info->name(), {{"HAULO_UNATTENDED", "1"}});
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out << r.err;
  return r;
}

class StarterSandbox : public ::testing::Test, public InstallSandbox {
protected:
  void SetUp() override {
    Lay({.serve = false});
    std::filesystem::create_directories(app);
    for (const char *name : {"TMPDIR", "TMP", "TEMP"}) env.emplace_back(std::make_unique<ScopedEnvVar>(name, PathUtf8(tmp)));
    env.emplace_back(std::make_unique<ScopedEnvVar>("XDG_RUNTIME_DIR", PathUtf8(run)));
  }

  std::vector<std::unique_ptr<ScopedEnvVar>> env;
};

} // namespace testsupport
