// A publish that fails or dies while it writes (a disk that fills up,
// modelled by the file-size limit) leaves the previous release as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <iostream>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "publish/Publisher.h"
#include "support/ChildProcess.h"
#include "support/EnvVar.h"
#include "support/Hex.h"
#include "support/ReleaseFixture.h"

namespace {

using namespace testsupport;

// Child side: publishes under a file-size limit, with SIGXFSZ ignored
// (writes beyond the limit then fail with EFBIG) or not (they kill it).
TEST(PublishInterruptedChild, Publish) {
  if (!IsChildRun()) GTEST_SKIP() << "child side only";
  if (GetEnv("HAULO_PUB_IGNORE_XFSZ") == "1") signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{64 * 1024, 64 * 1024};
  setrlimit(RLIMIT_FSIZE, &limit);
  try {
    publish::PublishRelease({GetEnv("HAULO_PUB_DESCRIPTION"), GetEnv("HAULO_PUB_APP"), GetEnv("HAULO_PUB_OUT"), "1"});
    std::cout << "published" << std::endl;
    std::exit(0);
  } catch (const Exception &e) {
    std::cout << "error: " << e.Message() << std::endl;
    std::exit(1);
  }
}

class PublishInterrupted : public ::testing::Test {
protected:
  void SetUp() override {
    sample.WriteDescription(sample.Description());
    publish::PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
    before = SampleRelease::Snapshot(sample.Www());
    // The next release carries a file larger than the limit.
    const TBytes big = Pattern(512 * 1024); // does not shrink in the archive
    sample.Write("app/lib/big.dat", std::string(big.begin(), big.end()));
  }
  ProcessResult Child(bool ignoreSignal) {
    Environment env;
    env.set["HAULO_PUB_DESCRIPTION"] = PathUtf8(sample.DescriptionFile());
    env.set["HAULO_PUB_APP"] = PathUtf8(sample.App());
    env.set["HAULO_PUB_OUT"] = PathUtf8(sample.Www());
    env.set["HAULO_PUB_IGNORE_XFSZ"] = ignoreSignal ? "1" : "0";
    return RunSelf("PublishInterruptedChild.Publish", env);
  }
  SampleRelease sample;
  std::map<std::string, std::string> before;
};

TEST_F(PublishInterrupted, AFailedWriteLeavesThePreviousReleaseAndNothingBesideIt) {
  const ProcessResult r = Child(true);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("error: "), std::string::npos) << r.out;
  EXPECT_EQ(SampleRelease::Snapshot(sample.Www()), before);
  EXPECT_EQ(sample.Strays(), std::vector<std::string>{});
}

TEST_F(PublishInterrupted, AKilledRunLeavesThePreviousReleaseInPlace) {
  const ProcessResult r = Child(false);
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("published"), std::string::npos) << r.out;
  EXPECT_EQ(SampleRelease::Snapshot(sample.Www()), before);
  // What the dead run had begun stands beside the release, under a name that says so.
  const std::vector<std::string> strays = sample.Strays();
  ASSERT_EQ(strays.size(), 1u);
  EXPECT_EQ(strays[0].rfind("www.haulpub-new-", 0), 0u) << strays[0];

  // The next run that finishes names it for the release engineer.
  const publish::PublishReport report = publish::PublishRelease(
      {PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  bool named = false;
  for (const std::string &note : report.Notes)
    if (note.find(strays[0]) != std::string::npos && note.find("did not finish") != std::string::npos) named = true;
  EXPECT_TRUE(named);
}

} // namespace
