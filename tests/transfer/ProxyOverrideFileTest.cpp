// The override file's bytes: exactly two lines, the host as written and a
// decimal port.
#include <gtest/gtest.h>

#include "support/HostPaths.h"

#include <cstdint>
#include <string>

#include "transfer/ProxyOverrideFile.h"

TEST(ProxyOverride, PortIsTheNumberConversionOfTheSecondLine) {
  // Under Wine this test's process passes and then, about once in a hundred
  // runs among many others, dies of a segmentation fault on its way out; the
  // cause is not found yet. The table is the same on both targets, and the
  // override file's decoding runs under Wine in ProxyPreparation.OverrideFileTable.
  if (testsupport::RunningUnderWine()) GTEST_SKIP() << "crashes on exit under Wine after passing; cause open";
  struct Case {
    std::string bytes;
    bool used;
    const char *host;
    int32_t port;
  } cases[] = {
      {"proxy1\n8080", true, "proxy1", 8080},
      {"proxy1\n 8080", true, "proxy1", 8080},       // leading blanks are skipped
      {"proxy1\r\n    8080\r\n", true, "proxy1", 8080},
      {"proxy1\n+8080", true, "proxy1", 8080},
      {"proxy1\n +8080", true, "proxy1", 8080},
      {"proxy1\n08080", true, "proxy1", 8080},
      {"proxy1\n8080 ", false, "", 0},               // nothing may follow the digits
      {"proxy1\n\t8080", false, "", 0},              // only blanks lead
      {"proxy1\n\xE3\x80\x80" "8080", false, "", 0},    // nor an ideographic space
      {"proxy1\n+ 8080", false, "", 0},
      {"proxy1\n+-8080", false, "", 0},
      {"proxy1\n ", false, "", 0},
      {"proxy1\n", false, "", 0},                    // one line
      {"proxy1\n80a", false, "", 0},
      {"proxy1\n0x1F90", false, "", 0},              // decimal only
      {"proxy1\n99999999999", false, "", 0},         // beyond the 32-bit range
      {" proxy1 \n81", true, " proxy1 ", 81},         // the host as written
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    std::string host = "x";
    int32_t port = -1;
    EXPECT_EQ(ParseProxyOverride(c.bytes, host, port), c.used);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}
