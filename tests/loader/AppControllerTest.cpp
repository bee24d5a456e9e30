#include "loader/AppControllerU.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/TestEnv.h"

namespace {

// The controller takes the command line from the program's main; it reads
// no process-wide copy of its own.
static_assert(!std::is_default_constructible_v<TAppController>);
static_assert(std::is_constructible_v<TAppController, const std::vector<std::string> &>);

TEST(JoinUrl, PutsExactlyOneSlashAtTheSeam) {
  const struct {
    const char *base, *relative, *joined;
  } cases[] = {
      {"http://srv/app/", "/bin/a.zip", "http://srv/app/bin/a.zip"},
      {"http://srv/app/", "bin/a.zip", "http://srv/app/bin/a.zip"},
      {"http://srv/app", "/bin/a.zip", "http://srv/app/bin/a.zip"},
      {"http://srv/app", "bin/a.zip", "http://srv/app/bin/a.zip"},
      {"http://srv/app/", "//x", "http://srv/app//x"},
      {"http://srv/app/", "http://other/x.xml", "http://other/x.xml"},
      {"http://srv/app/", "https://other/x.xml", "https://other/x.xml"},
      {"http://srv/app/", "HTTP://other/x.xml", "http://srv/app/HTTP://other/x.xml"},
      {"http://srv/app/", "../up/x", "http://srv/app/../up/x"},
      {"", "app.xml", "/app.xml"},
      {"http://srv/app/", "", "http://srv/app/"},
  };
  for (const auto &c : cases) EXPECT_EQ(JoinUrl(c.base, c.relative), c.joined) << c.base << " + " << c.relative;
}

TEST(SplashLocalName, KeepsRelativeAddressesAndTheLastSegmentOfAbsoluteOnes) {
  EXPECT_EQ(SplashLocalName("splash.bmp"), "splash.bmp");
  EXPECT_EQ(SplashLocalName("img/splash.bmp"), "img/splash.bmp");
  EXPECT_EQ(SplashLocalName("http://cdn.example/img/splash.jpg"), "splash.jpg");
  EXPECT_EQ(SplashLocalName("https://cdn.example/img/splash.gif?v=3#x"), "splash.gif");
}

TEST(RoundProgress, RoundsHalvesToEven) {
  const struct {
    double rate;
    int64_t reported;
  } cases[] = {{12.5, 12}, {13.5, 14}, {0.5, 0}, {1.5, 2}, {99.4999, 99}, {64.6, 65}, {0, 0}, {100, 100}};
  for (const auto &c : cases) EXPECT_EQ(RoundProgress(c.rate), c.reported) << c.rate;
}

TEST(GetLocalFileSize, GivesTheSizeOrMinusOne) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "a.bin", std::string(1234, 'x'));
  EXPECT_EQ(GetLocalFileSize(PathUtf8(dir / "a.bin")), 1234);
  EXPECT_EQ(GetLocalFileSize(PathUtf8(dir / "missing.bin")), -1);
}

TEST(EnsureFolderOf, CreatesEveryMissingParent) {
  testenv::TempDir dir;
  const std::string file = PathUtf8(dir / "a" / "b" / "c.txt");
  EnsureFolderOf(file);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a" / "b" / "c.txt"));
  EnsureFolderOf(file); // already there: nothing to do
}

} // namespace
