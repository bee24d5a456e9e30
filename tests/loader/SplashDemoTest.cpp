// A visible run of the splash window for tools/splash_screenshot.sh; disabled
// in the test runs. It shows the window, reports a file and 60 per cent, then
// 97 per cent, and at each step writes "<dir>/readyN" and waits (pumping the
// window messages) until "<dir>/doneN" exists.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "loader/SplashWindowU.h"
#include "platform/Application.h"
#include "support/TestEnv.h"

namespace {

void Step(const std::filesystem::path &dir, int n) {
  testenv::WriteFile(dir / ("ready" + std::to_string(n)), "");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(dir / ("done" + std::to_string(n))) &&
         std::chrono::steady_clock::now() < deadline) {
    platform::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(SplashDemo, DISABLED_ShowWithProgress) {
  const char *dir = std::getenv("HAULO_SPLASH_DEMO_DIR");
  if (dir == nullptr || platform::IsUnattended()) GTEST_SKIP() << "needs HAULO_SPLASH_DEMO_DIR and a display";
  const char *picture = std::getenv("HAULO_SPLASH_PICTURE");
  TSplashWindow splash;
  ASSERT_TRUE(splash.HasNativeWindow());
  splash.SetSplash(picture != nullptr ? picture : PathUtf8(testenv::Fixture("splash/splash_400x300.gif")));
  splash.Show();
  splash.DownloadStart(nullptr, "bin/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x82\xa2\xe3\x83\x97\xe3\x83\xaa.dll");
  splash.DownloadProgress(nullptr, 60);
  Step(Utf8Path(dir), 1);
  splash.DownloadProgress(nullptr, 97);
  Step(Utf8Path(dir), 2);
  EXPECT_TRUE(splash.Visible());
}

} // namespace
