// Splash pictures whose few bytes claim more pixels than any screen shows:
// refused from their header with the picture error, before the pixels are
// decoded (a 20000 x 20000 bitmap would take 1.6 GB), on both targets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/SysUtils.h"
#include "loader/SplashWindowU.h"
#include "support/RlePicture.h"
#include "support/TestEnv.h"

namespace {

TEST(HostilePicture, PictureLargerThanAnyScreenIsRefusedFromItsHeader) {
  struct Case {
    uint32_t width, height;
    bool accepted;
  } cases[] = {{20000, 20000, false}, {8193, 1, false}, {1, 8193, false}, {60000, 2, false},
               {8192, 1, true},       {1, 8192, true},  {64, 48, true}};
  testenv::TempDir dir;
  for (const auto &c : cases) {
    const std::string path = PathUtf8(dir / "splash.bmp");
    const std::string bytes = testsupport::RleBitmap(c.width, c.height);
    EXPECT_LT(bytes.size(), 1024u);
    testenv::WriteFile(path, bytes);
    TSplashWindow splash;
    const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
    if (c.accepted) {
      splash.SetSplash(path);
      EXPECT_EQ(splash.ClientWidth(), static_cast<int>(c.width)) << size;
      EXPECT_EQ(splash.ClientHeight(), static_cast<int>(c.height)) << size;
      continue;
    }
    try {
      splash.SetSplash(path);
      ADD_FAILURE() << "no error for " << size;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message(), "The picture is too large to show (" + size + " pixels, at most 8192 x 8192): " + path);
    }
    // The window keeps its design size.
    EXPECT_EQ(splash.ClientWidth(), 329);
    EXPECT_EQ(splash.ClientHeight(), 177);
  }
}

} // namespace
