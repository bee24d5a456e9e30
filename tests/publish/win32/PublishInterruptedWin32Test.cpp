// A publish that cannot read one of its files (another program holds it
// without sharing) fails and leaves the previous release as it was.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "publish/Description.h"
#include "publish/Publisher.h"
#include "support/ReleaseFixture.h"

namespace {

using namespace testsupport;

// The first publish sets up a good release; only the second one meets the held file. Comparing
// snapshots taken before and after shows that a failed publish changes nothing.
TEST(PublishInterrupted, AFileHeldByAnotherProgramLeavesThePreviousReleaseAndNothingBesideIt) {
  SampleRelease sample;
  sample.WriteDescription(sample.Description());
  publish::PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
  const auto before = SampleRelease::Snapshot(sample.Www());

  // The changed text means the second publish has a real difference to bring out.
  sample.Write("app/doc/readme.txt", "Read me, release 2\n");
  const std::wstring held = (sample.App() / "doc" / "readme.txt").wstring();
  // A share mode of 0 makes every later open of this file fail until the handle is closed.
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  try {
    publish::PublishRelease({PathUtf8(sample.DescriptionFile()), PathUtf8(sample.App()), PathUtf8(sample.Www()), "1"});
    ADD_FAILURE() << "published although a file could not be read";
  } catch (const Exception &e) {
    EXPECT_NE(e.Message().find("readme.txt"), std::string::npos) << e.Message();
  }
  // Closed on the failure path too: Windows does not delete a file that is held open without
  // delete sharing.
  CloseHandle(h);
  EXPECT_EQ(SampleRelease::Snapshot(sample.Www()), before);
  EXPECT_EQ(sample.Strays(), std::vector<std::string>{});
}

} // namespace
