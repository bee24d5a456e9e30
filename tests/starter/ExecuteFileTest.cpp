// ExecuteFile with real programs: the stand-in application as the program.
#include "starter/StartMainU.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/PathRules.h"
#include "support/TestApp.h"
#include "support/TestEnv.h"
#include "support/WaitProbe.h"

namespace fs = std::filesystem;

namespace {

using namespace testsupport;

// Lets the held program go at the first pumping of the messages: the wait
// can only end once the starter has pumped while it waited.
class ReleaseOnPump : public WaitProbe {
public:
  explicit ReleaseOnPump(fs::path hold) : FHold(std::move(hold)) {}
  void ProcessMessages() override {
    WaitProbe::ProcessMessages();
    fs::remove(FHold);
  }

private:
  fs::path FHold;
};

TEST(ExecuteFileReal, WaitsForTheProgramPumpingMessagesAndGivesItsExitCode) {
  testenv::TempDir dir;
  const fs::path program = dir / ("loader" + platform::ProgramFileSuffix());
  InstallTestApp(program);
  SetTestAppExitCode(program, "9");
  testenv::WriteFile(Beside(program, ".hold"), "");
  ReleaseOnPump waits(Beside(program, ".hold"));
  EXPECT_EQ(ExecuteFile(PathUtf8(program), "http://srv/ app.xml ", true), 9u);
  EXPECT_GE(waits.MessagePumps, 1);
  const auto runs = TestAppRuns(program);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"http://srv/", "app.xml"}));
  EXPECT_EQ(Utf8Path(runs[0].cwd), fs::current_path()) << "the working folder is the starter's";
}

TEST(ExecuteFileReal, AProgramThatCannotBeStartedGives0) {
  testenv::TempDir dir;
  WaitProbe waits;
  EXPECT_EQ(ExecuteFile(PathUtf8(dir / ("missing" + platform::ProgramFileSuffix())), "a", true), 0u);
  EXPECT_EQ(waits.MessagePumps, 0);
}

} // namespace
