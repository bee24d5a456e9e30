// The shared libraries the Linux starter needs, as the dynamic loader reads
// them from the program file (readelf, the libraries it names itself).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TestEnv.h"

namespace {

std::vector<std::string> Needed(const std::string &program) {
  const auto r = testsupport::RunProcess("/usr/bin/readelf", {"-d", "--wide", program});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> libraries;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find("(NEEDED)");
    if (open == std::string::npos) continue;
    const size_t from = line.find('[', open), to = line.find(']', open);
    if (from != std::string::npos && to != std::string::npos) libraries.push_back(line.substr(from + 1, to - from - 1));
  }
  return libraries;
}

bool Names(const std::vector<std::string> &libraries, const std::string &stem) {
  for (const std::string &library : libraries)
    if (library.rfind(stem + ".so", 0) == 0) return true;
  return false;
}

TEST(HaulgateLibraries, TheStarterNeedsNoneOfTheDownloadersLibraries) {
  const auto starter = Needed(PathUtf8(testenv::BinDir() / "haulgate"));
  ASSERT_TRUE(Names(starter, "libc")) << "readelf gave no libraries";
  for (const char *stem : {"libcurl", "libssl", "libcrypto", "libz", "libpcre2-8", "libproxy", "libjpeg"})
    EXPECT_FALSE(Names(starter, stem)) << stem;
  // The configuration reader and the message box are the starter's own.
  EXPECT_TRUE(Names(starter, "libxml2"));
  EXPECT_TRUE(Names(starter, "libgtk-3"));

  const auto downloader = Needed(PathUtf8(testenv::BinDir() / "haulkit"));
  for (const char *stem : {"libcurl", "libcrypto", "libz"}) EXPECT_TRUE(Names(downloader, stem)) << stem;
}

} // namespace
