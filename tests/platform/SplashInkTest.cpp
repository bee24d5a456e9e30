// The colours of the splash window's label: chosen from the picture below it.
#include <gtest/gtest.h>

#include "platform/SplashWindow.h"

namespace {

using platform::ChooseSplashInk;
using platform::MeanSplashLightness;
using platform::SplashInk;
using platform::SplashLightness;
using platform::SplashRect;

TEST(SplashInk, LightnessWeighsThePrimariesAsTheEyeDoes) {
  EXPECT_DOUBLE_EQ(SplashLightness(0x000000), 0.0);
  EXPECT_DOUBLE_EQ(SplashLightness(0xFFFFFF), 1.0);
  // Green looks far lighter than blue of the same value.
  EXPECT_GT(SplashLightness(0x00FF00), 0.7);
  EXPECT_LT(SplashLightness(0x0000FF), 0.1);
  EXPECT_NEAR(SplashLightness(0xFF0000), 0.2126, 1e-9);
}

TEST(SplashInk, TheSystemColourStaysWhereItStandsOutElseWhiteOrBlackWithTheOppositeHalo) {
  struct Case {
    const char *what;
    double background;
    uint32_t systemText;
    SplashInk expected;
  };
  const Case cases[] = {
      {"black text on a light picture", 0.95, 0x000000, {0x000000, 0xFFFFFF}},
      {"dark grey theme text on a light picture", 0.9, 0x2E3436, {0x2E3436, 0xFFFFFF}},
      {"black text on a dark picture", 0.08, 0x000000, {0xFFFFFF, 0x000000}},
      {"black text on a mid-dark picture", 0.45, 0x000000, {0xFFFFFF, 0x000000}},
      {"black text on a mid-light picture", 0.55, 0x000000, {0x000000, 0xFFFFFF}},
      {"a dark theme's white text on a dark picture", 0.1, 0xFFFFFF, {0xFFFFFF, 0x000000}},
      {"a dark theme's white text on a light picture", 0.9, 0xFFFFFF, {0x000000, 0xFFFFFF}},
      {"a coloured text that stands out", 0.95, 0x1D4E89, {0x1D4E89, 0xFFFFFF}},
      {"a coloured text that does not", 0.1, 0x1D4E89, {0xFFFFFF, 0x000000}},
  };
  for (const Case &c : cases) EXPECT_EQ(ChooseSplashInk(c.background, c.systemText), c.expected) << c.what;
}

TEST(SplashInk, TheMeanCoversTheBoundsAndTheWindowColourOutsideThePicture) {
  // 10 x 10, black on the left half, white on the right.
  const auto halves = [](int x, int) { return x < 5 ? 0x000000u : 0xFFFFFFu; };
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{0, 0, 10, 10}, 10, 10, halves, 0x000000), 0.5);
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{0, 0, 5, 10}, 10, 10, halves, 0xFFFFFF), 0.0);
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{5, 2, 5, 3}, 10, 10, halves, 0x000000), 1.0);
  // A label wider than a small picture stands partly on the window's colour;
  // bounds to the left of and above the picture too.
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{0, 0, 20, 10}, 10, 10, halves, 0x000000), 0.25);
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{-10, -10, 10, 10}, 10, 10, halves, 0xFFFFFF), 1.0);
  EXPECT_DOUBLE_EQ(MeanSplashLightness(SplashRect{3, 3, 0, 5}, 10, 10, halves, 0xFFFFFF), 1.0);
}

} // namespace
