// The splash window's label on the screen: shown for real over a dark, a
// light and a striped picture, the screen taken with ImageMagick's import,
// and the label's pixels measured against the picture around them. Text that
// cannot be told from the picture has no pixel that differs from it much.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "loader/SplashWindowU.h"
#include "platform/Application.h"
#include "platform/SplashWindow.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/HostPaths.h"
#include "support/RlePicture.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
// Dense letters that fill the label from end to end.
const char *const kLabel = "MWMWMWMWMWMWMWMWMWMWMWMWMWMWMWMW";

// Child side: the window over the picture, until the parent is done.
TEST(SplashReadabilityChild, Interactive) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  TSplashWindow splash;
  ASSERT_TRUE(splash.HasNativeWindow());
  splash.SetSplash(GetEnv("HAULO_TEST_SPLASH_PICTURE"));
  splash.Show();
  splash.DownloadStart(nullptr, kLabel);
  splash.DownloadProgress(nullptr, 50);
  std::cout << "shown" << std::endl;
  const fs::path done = Utf8Path(GetEnv("HAULO_TEST_SPLASH_DONE"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(done) && std::chrono::steady_clock::now() < deadline) {
    platform::ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::exit(0);
}

const std::string kImport = "/usr/bin/import";

// A screen taken as a binary PPM.
struct Screen {
  int Width = 0;
  int Height = 0;
  std::string Pixels;
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * Width + x) * 3;
    return (static_cast<uint8_t>(Pixels[i]) << 16) | (static_cast<uint8_t>(Pixels[i + 1]) << 8) |
           static_cast<uint8_t>(Pixels[i + 2]);
  }
};

bool TakeScreen(const fs::path &file, Screen &screen) {
  std::error_code ec;
  fs::remove(file, ec);
  const auto r = RunProcess(PathUtf8(NativePathOf(kImport)), {"-window", "root", "-depth", "8", UnixPathOf(file)}, {}, 20000);
  if (r.exitCode != 0 || !fs::exists(file)) return false;
  std::istringstream in(testenv::ReadFile(file));
  std::string magic;
  int maximum = 0;
  in >> magic >> screen.Width >> screen.Height >> maximum;
  in.get();
  if (magic != "P6" || maximum != 255 || screen.Width <= 0 || screen.Height <= 0) return false;
  screen.Pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return screen.Pixels.size() >= static_cast<size_t>(screen.Width) * screen.Height * 3;
}

// What the label shows over one colour of the picture: how many of its
// pixels stand out against that colour as the screen shows it.
struct Contrast {
  int Pixels = 0;
  int StandingOut = 0;
};

// Measures the label over each colour of the picture below it. The colour
// as shown is taken from the same column just above the label.
std::vector<Contrast> Measure(const Screen &screen, const std::function<uint32_t(int, int)> &picture,
                              const std::vector<uint32_t> &colours, bool &painted) {
  const int left = (screen.Width - kWidth) / 2, top = (screen.Height - kHeight) / 2;
  const TSplashWindow::TRect label{kWidth - 165, kHeight - 54, 150, 13};
  std::vector<Contrast> result(colours.size());
  painted = true;
  for (int x = label.Left; x < label.Left + label.Width; ++x) {
    const uint32_t shown = screen.At(left + x, top + label.Top - 8);
    const uint32_t colour = picture(x, label.Top);
    // Shown as painted (no alpha over the screen without a compositor) or
    // blended by it (200 of 255 over the black screen).
    auto near = [](uint32_t a, uint32_t b) {
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 24) return false;
      return true;
    };
    uint32_t blended = 0;
    for (int shift : {0, 8, 16}) blended |= (((colour >> shift) & 0xFF) * 200 / 255) << shift;
    if (!near(shown, colour) && !near(shown, blended)) painted = false;
    size_t which = 0;
    while (which < colours.size() && colours[which] != colour) ++which;
    if (which == colours.size()) continue;
    for (int y = label.Top; y < label.Top + label.Height; ++y) {
      ++result[which].Pixels;
      const double difference =
          std::fabs(platform::SplashLightness(screen.At(left + x, top + y)) - platform::SplashLightness(shown));
      if (difference >= 0.45) ++result[which].StandingOut;
    }
  }
  return result;
}

struct Case {
  const char *name;
  std::function<uint32_t(int, int)> picture;
  std::vector<uint32_t> colours;
};

TEST(SplashReadabilityInteractive, TheLabelStandsOutOnADarkALightAndAStripedPicture) {
  if (GetEnv("DISPLAY").empty() || !fs::exists(NativePathOf(kImport)))
    GTEST_SKIP() << "needs a display and ImageMagick's import";
  const Case cases[] = {
      {"dark", [](int, int) { return 0x101828u; }, {0x101828u}},
      {"light", [](int, int) { return 0xF0F0E8u; }, {0xF0F0E8u}},
      // Stripes of 8 pixels: the mean below the label is grey, each stripe is not.
      {"striped", [](int x, int) { return (x / 8) % 2 ? 0xFFFFFFu : 0x000000u; }, {0x000000u, 0xFFFFFFu}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    testenv::TempDir temp;
    const fs::path picture = temp.Path() / "splash.bmp";
    testenv::WriteFile(picture, PlainBitmap(kWidth, kHeight, c.picture));
    ChildProcess child;
    Environment env{{"HAULO_TEST_SPLASH_PICTURE", PathUtf8(picture)},
                    {"HAULO_TEST_SPLASH_DONE", PathUtf8(temp.Path() / "done")}};
    env.unset.push_back("HAULO_UNATTENDED");
    StartSelf(child, "SplashReadabilityChild.Interactive", env);
    ASSERT_TRUE(child.WaitForOutput("shown", 60000)) << "the window did not come up";
    // The window paints after it is shown: the screen is taken again until
    // the picture is on it and the label is drawn, or the time is up.
    std::vector<Contrast> contrast;
    bool painted = false, readable = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!readable && std::chrono::steady_clock::now() < deadline) {
      Screen screen;
      if (!TakeScreen(temp.Path() / "screen.ppm", screen)) continue;
      contrast = Measure(screen, c.picture, c.colours, painted);
      readable = painted;
      // A few dozen pixels of text or halo over each colour at least.
      for (const Contrast &k : contrast) readable = readable && k.StandingOut >= 30;
    }
    testenv::WriteFile(temp.Path() / "done", "");
    child.Wait(20000);
    EXPECT_TRUE(painted) << "the picture never showed on the screen";
    for (size_t i = 0; i < contrast.size(); ++i)
      EXPECT_GE(contrast[i].StandingOut, 30) << "over colour " << std::hex << c.colours[i] << std::dec << ": "
                                             << contrast[i].StandingOut << " of " << contrast[i].Pixels
                                             << " pixels stand out";
  }
}

} // namespace
