/*
 * Checks the state a TSplashWindow keeps: its size, the places of label and bar, and what they
 * show. SetSplash() takes the client size from the picture, and label and bar keep their distance
 * from the right and bottom edges. Show() and FormActivate() put label and bar back to their
 * start, while DownloadStart() and DownloadProgress() change them in between, so the order of
 * these calls decides what is seen. Most cases build a window of their own, because the label
 * carries over from one call to the next.
 */
#include <gtest/gtest.h>

#include "base/SysUtils.h"
#include "loader/SplashWindowU.h"
#include "platform/Application.h"
#include "support/TestEnv.h"

namespace {

using TRect = TSplashWindow::TRect;

std::string Picture(const std::string &name) { return PathUtf8(testenv::Fixture("splash/" + name)); }

TEST(SplashWindow, UnattendedRunsCreateNoWindowButKeepTheState) {
  // Stops the test at once when the run is attended, since the lack of a native window is only
  // expected in an unattended one.
  ASSERT_TRUE(platform::IsUnattended());
  TSplashWindow splash;
  EXPECT_FALSE(splash.HasNativeWindow());
  EXPECT_FALSE(splash.Visible());
  EXPECT_EQ(splash.ClientWidth(), 329);
  EXPECT_EQ(splash.ClientHeight(), 177);
  // Label and bar start 165 pixels from the right edge, 54 and 35 above the bottom: 329 - 165 =
  // 164, 177 - 54 = 123 and 177 - 35 = 142.
  EXPECT_EQ(splash.LabelBounds(), (TRect{164, 123, 150, 13}));
  EXPECT_EQ(splash.BarBounds(), (TRect{164, 142, 150, 17}));
  EXPECT_TRUE(splash.LabelVisible());
  EXPECT_FALSE(splash.BarVisible());
}

TEST(SplashWindow, TheWindowTakesThePictureSizeAndTheLabelAndBarFollowTheEdges) {
  for (const char *name : {"splash_400x300.gif", "splash_400x300.jpg"}) {
    TSplashWindow splash;
    splash.SetSplash(Picture(name));
    EXPECT_EQ(splash.ClientWidth(), 400) << name;
    EXPECT_EQ(splash.ClientHeight(), 300) << name;
    EXPECT_EQ(splash.PictureBounds(), (TRect{0, 0, 400, 300})) << name;
    // The same distances from the new edges: 400 - 165 = 235 and 300 - 54 = 246, with the bar at
    // 300 - 35 = 265.
    EXPECT_EQ(splash.LabelBounds(), (TRect{235, 246, 150, 13})) << name;
    EXPECT_EQ(splash.BarBounds(), (TRect{235, 265, 150, 17})) << name;
  }
}

TEST(SplashWindow, EveryAcceptedKindOfPictureLoads) {
  struct Case {
    const char *name;
    int width, height;
  };
  const Case cases[] = {{"small_40x30.bmp", 40, 30}, {"small_40x30.tif", 40, 30}, {"small_32x32.ico", 32, 32}};
  for (const Case &c : cases) {
    TSplashWindow splash;
    splash.SetSplash(Picture(c.name));
    EXPECT_EQ(splash.ClientWidth(), c.width) << c.name;
    EXPECT_EQ(splash.ClientHeight(), c.height) << c.name;
    // The place is not held at zero: a picture of 40 x 30 puts the label at -125, -24, partly
    // outside the window.
    EXPECT_EQ(splash.LabelBounds(), (TRect{c.width - 165, c.height - 54, 150, 13})) << c.name;
  }
}

TEST(SplashWindow, PicturesItCannotReadAreErrorsAndChangeNothing) {
  testenv::TempDir temp;
  // The contents are a bitmap that loads under its own extension, so the error has to come from
  // the name alone.
  testenv::WriteFile(temp / "splash.png", testenv::ReadFile(testenv::Fixture("splash/small_40x30.bmp")));
  testenv::WriteFile(temp / "splash", "no extension");
  const std::pair<std::string, std::string> cases[] = {
      {Picture("not_a_picture.jpg"), "not a valid .jpg picture"},
      {PathUtf8(temp / "splash.png"), "Unknown picture file extension (.png)"},
      {PathUtf8(temp / "splash"), "Unknown picture file extension (.)"},
      {PathUtf8(temp / "missing.gif"), "cannot be opened"},
  };
  for (const auto &[path, message] : cases) {
    TSplashWindow splash;
    try {
      splash.SetSplash(path);
      ADD_FAILURE() << path << ": no error";
    } catch (const Exception &err) {
      EXPECT_NE(err.Message().find(message), std::string::npos) << path << ": " << err.Message();
    }
    // A window that had taken any size from the failed picture would no longer have its design
    // width.
    EXPECT_EQ(splash.ClientWidth(), 329) << path;
  }
}

TEST(SplashWindow, ShowingActivatesTheWindow) {
  TSplashWindow splash;
  splash.Show();
  EXPECT_TRUE(splash.Visible());
  EXPECT_TRUE(splash.BarVisible());
  EXPECT_TRUE(splash.LabelVisible());
  EXPECT_EQ(splash.LabelText(), "Start Update");
  EXPECT_EQ(splash.BarMax(), 100);
  EXPECT_EQ(splash.BarPosition(), 0);
}

TEST(SplashWindow, ProgressAboveNinetyFiveAsksToWait) {
  struct Case {
    int64_t value;
    const char *label;
    int position;
  };
  // The position is held within 0 to 100, and the label changes only above 95. The extreme values
  // catch a cut to 32 bits before the limits apply: INT64_MAX would turn into -1 and show 0
  // instead of 100.
  const Case cases[] = {
      {0, "file.zip", 0},           {50, "file.zip", 50},
      {95, "file.zip", 95},         {96, "Please wait...", 96},
      {100, "Please wait...", 100}, {-1, "file.zip", 0},
      {150, "Please wait...", 100}, {INT64_MIN, "file.zip", 0},
      {INT64_MAX, "Please wait...", 100},
  };
  for (const Case &c : cases) {
    TSplashWindow splash;
    splash.Show();
    splash.DownloadStart(nullptr, "file.zip");
    splash.DownloadProgress(nullptr, c.value);
    EXPECT_EQ(splash.LabelText(), c.label) << c.value;
    EXPECT_EQ(splash.BarPosition(), c.position) << c.value;
  }
}

TEST(SplashWindow, TheLabelStaysUntilTheNextFileOrActivation) {
  TSplashWindow splash;
  splash.Show();
  splash.DownloadProgress(nullptr, 99);
  // Falling back below the limit moves the bar but does not bring a file name back; only
  // DownloadStart() or an activation replaces the label.
  splash.DownloadProgress(nullptr, 10);
  EXPECT_EQ(splash.LabelText(), "Please wait...");
  splash.DownloadStart(nullptr, "日本語.dll");
  EXPECT_EQ(splash.LabelText(), "日本語.dll");
  splash.DownloadProgress(nullptr, 70);
  splash.FormActivate(nullptr);
  EXPECT_EQ(splash.LabelText(), "Start Update");
  EXPECT_EQ(splash.BarPosition(), 0);
}

TEST(SplashWindow, ShowingAfterProgressResetsBarAndLabel) {
  TSplashWindow splash;
  splash.DownloadStart(nullptr, "a.dll");
  splash.DownloadProgress(nullptr, 60);
  EXPECT_EQ(splash.BarPosition(), 60);
  // Progress is kept while the bar is still hidden, so Show() has something to reset.
  EXPECT_FALSE(splash.BarVisible());
  splash.Show();
  EXPECT_EQ(splash.BarPosition(), 0);
  EXPECT_EQ(splash.LabelText(), "Start Update");
  EXPECT_TRUE(splash.BarVisible());
}

} // namespace
