/*
 * Starts the test program again as a child that shows an information box, finds its window with
 * xdotool and reads the window's state with xprop. It then presses Return until the child prints
 * its answer, which must be OK. One 60-second deadline covers both loops: a box found after 50
 * seconds leaves 10 for closing it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "Utils/tlMsgDlgU.h"
#include "support/ChildProcess.h"

namespace {

using namespace testsupport;

const char *const kXdotool = "/usr/bin/xdotool";
const char *const kXprop = "/usr/bin/xprop";

// A box is a window of its own, as one without an owner window is on
// Windows: listed with the others, brought forward, not kept above them.
TEST(MessageBoxPosixInteractive, BoxIsListedAndNotKeptAboveOtherWindows) {
  if (GetEnv("DISPLAY").empty() || !std::filesystem::exists(kXdotool) || !std::filesystem::exists(kXprop))
    GTEST_SKIP() << "needs a display, xdotool and xprop";
  ChildProcess child;
  Environment env{{"HAULO_MD_KIND", "info"}};
  env.unset.push_back("HAULO_UNATTENDED");
  StartSelf(child, "MessageDlgChild.Interactive", env);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string windows;
  while (windows.empty() && std::chrono::steady_clock::now() < deadline) {
    windows = RunProcess(kXdotool, {"search", "--onlyvisible", "--name", "情報"}, {}, 3000).out;
  }
  ASSERT_FALSE(windows.empty()) << "no box appeared";
  // xdotool prints one window id per line, and every window that matched the title has to pass
  // both checks.
  std::istringstream ids(windows);
  for (std::string id; std::getline(ids, id);) {
    if (id.empty()) continue;
    const std::string state = RunProcess(kXprop, {"-id", id, "_NET_WM_STATE"}, {}, 10000).out;
    EXPECT_EQ(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_EQ(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
  }
  // The 200 ms wait for output also paces the key presses, repeated in case one arrives before the
  // box can take it.
  while (!child.WaitForOutput("r=", 200) && std::chrono::steady_clock::now() < deadline) {
    RunProcess(kXdotool, {"search", "--name", "情報", "windowfocus", "--sync", "key", "Return"}, {}, 3000);
  }
  EXPECT_NE(child.Wait(10000).out.find("r=" + std::to_string(dmrOk)), std::string::npos);
}

} // namespace
