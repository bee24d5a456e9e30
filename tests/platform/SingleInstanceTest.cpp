// Asking whether a program name's marker is held, without taking it.
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/PathRules.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/MarkerHolder.h"
#include "support/TestEnv.h"

namespace {

using namespace testsupport;

// The child half of the test below: the parent starts this same binary for this one test and
// passes the name and runtime folder through the environment. A normal run skips it.
TEST(SingleInstanceChild, Hold) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  HoldInstanceMarker();
}

TEST(SingleInstance, HeldOnlyWhileAProcessHoldsTheMarker) {
  testenv::TempDir run;
  // By XDG convention a runtime folder is open to its owner alone.
  std::filesystem::permissions(run.Path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  ScopedEnvVar runtime("XDG_RUNTIME_DIR", run.Str());
  // The random part keeps a parallel run from meeting the same marker.
  const std::string name = "si" + std::to_string(std::random_device{}()) + platform::ProgramFileSuffix();

  EXPECT_FALSE(platform::IsInstanceMarkerHeld(name));
  ChildProcess holder;
  StartSelf(holder, "SingleInstanceChild.Hold", {{"HAULO_GUARD_NAME", name}, {"XDG_RUNTIME_DIR", run.Str()}});
  // Asking before the child has reported "held" would race with its start.
  ASSERT_TRUE(holder.WaitForOutput("held", 60000));
  EXPECT_TRUE(platform::IsInstanceMarkerHeld(name));
  EXPECT_TRUE(platform::IsInstanceMarkerHeld(name)) << "asking took nothing away";
  EXPECT_FALSE(platform::IsInstanceMarkerHeld(name + "x")) << "another name";
  // A copy that starts now still finds the name taken.
  ChildProcess second;
  StartSelf(second, "SingleInstanceChild.Hold", {{"HAULO_GUARD_NAME", name}, {"XDG_RUNTIME_DIR", run.Str()}});
  EXPECT_TRUE(second.WaitForOutput("taken", 60000));
  EXPECT_EQ(second.Wait(60000).exitCode, 0);

  // The holder has to be gone before the last question, which expects the marker to be free again.
  EXPECT_EQ(holder.Wait(60000).exitCode, 0);
  EXPECT_FALSE(platform::IsInstanceMarkerHeld(name));
}

} // namespace
