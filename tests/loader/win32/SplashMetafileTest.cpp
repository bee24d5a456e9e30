#include <gtest/gtest.h>

#include "loader/SplashWindowU.h"
#include "support/TestEnv.h"

namespace {

// Windows draws metafiles itself; a placeable metafile gives its size in its header.
TEST(SplashWindowWin32, APlaceableMetafileLoadsAtItsOwnSize) {
  TSplashWindow splash;
  splash.SetSplash(PathUtf8(testenv::Fixture("splash/small_120x80.wmf")));
  EXPECT_EQ(splash.ClientWidth(), 120);
  EXPECT_EQ(splash.ClientHeight(), 80);
  EXPECT_EQ(splash.BarBounds(), (TSplashWindow::TRect{-45, 45, 150, 17}));
}

} // namespace
