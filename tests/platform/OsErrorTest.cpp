// The kinds of the system's error codes: what the file services answer falls
// into the kind the programs test for, on both systems, and the code of a kind
// is one of that kind with a text of the system's.
#include "platform/OsError.h"
#include "platform/File.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/TestEnv.h"

namespace {

using platform::ErrorKind;
using platform::File;

const ErrorKind kAllKinds[] = {ErrorKind::None,          ErrorKind::NotFound,       ErrorKind::AccessDenied,
                               ErrorKind::NotPermitted,  ErrorKind::ReadOnlyVolume, ErrorKind::SharingViolation,
                               ErrorKind::AlreadyExists, ErrorKind::DiskFull,       ErrorKind::NotRegularFile,
                               ErrorKind::Other};

TEST(OsError, WhatTheFileServicesAnswerHasTheKindTheProgramsTestFor) {
  testenv::TempDir dir;
  testenv::WriteFile(dir / "there", "x");
  testenv::WriteFile(dir / "other", "x");
  const std::string there = PathUtf8(dir / "there");
  // Held against every other open (Linux: an exclusive share lock).
  File holder;
  ASSERT_EQ(holder.Open(there, File::Mode::ReadWrite, File::Share::None), 0u);
  struct Case {
    const char *what;
    std::function<uint32_t()> run;
    ErrorKind kind;
  };
  const Case cases[] = {
      {"no file at the path",
       [&] {
         File f;
         return f.Open(PathUtf8(dir / "none"), File::Mode::Read);
       },
       ErrorKind::NotFound},
      // Windows answers a missing folder with a code of its own.
      {"no folder on the way",
       [&] {
         File f;
         return f.Open(PathUtf8(dir / "no-folder" / "none"), File::Mode::Read);
       },
       ErrorKind::NotFound},
      {"a new file where one stands",
       [&] {
         File f;
         return f.Open(PathUtf8(dir / "other"), File::Mode::CreateNew);
       },
       ErrorKind::AlreadyExists},
      {"a file another open excludes",
       [&] {
         File f;
         return f.Open(there, File::Mode::Read, File::Share::Read);
       },
       ErrorKind::SharingViolation},
      {"a device where a file was to be",
       [&] {
         File f;
         return f.Open(testsupport::OnWindows() ? "NUL" : "/dev/null", File::Mode::Read);
       },
       ErrorKind::NotRegularFile},
      {"a removal of nothing", [&] { return platform::RemoveFile(PathUtf8(dir / "none")); }, ErrorKind::NotFound},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t code = c.run();
    EXPECT_EQ(platform::KindOf(code), c.kind) << "code " << code;
    // The code stays the system's own, with the system's text.
    EXPECT_FALSE(platform::SysErrorMessage(code).empty()) << "code " << code;
  }
  EXPECT_EQ(platform::KindOf(0), ErrorKind::None);
}

TEST(OsError, TheCodeOfAKindIsOfThatKindAndHasATextOfTheSystems) {
  for (const ErrorKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const uint32_t code = platform::ErrorCodeOf(kind);
    // Windows has no code for what POSIX permits nobody: it denies access.
    const ErrorKind expected =
        kind == ErrorKind::NotPermitted && testsupport::OnWindows() ? ErrorKind::AccessDenied : kind;
    EXPECT_EQ(platform::KindOf(code), expected) << "code " << code;
    if (kind == ErrorKind::None) {
      EXPECT_EQ(code, 0u);
    } else {
      EXPECT_NE(code, 0u);
      EXPECT_FALSE(platform::SysErrorMessage(code).empty()) << "code " << code;
    }
  }
  // Distinct kinds, distinct codes (but the one pair Windows cannot tell apart).
  for (const ErrorKind a : kAllKinds)
    for (const ErrorKind b : kAllKinds) {
      if (a == b || (testsupport::OnWindows() && (a == ErrorKind::NotPermitted || b == ErrorKind::NotPermitted)))
        continue;
      EXPECT_NE(platform::ErrorCodeOf(a), platform::ErrorCodeOf(b))
          << static_cast<int>(a) << " " << static_cast<int>(b);
    }
}

TEST(OsError, AWriteRefusalIsADeniedAccessAnOperationNotPermittedOrAReadOnlyVolume) {
  for (const ErrorKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const bool refusal =
        kind == ErrorKind::AccessDenied || kind == ErrorKind::NotPermitted || kind == ErrorKind::ReadOnlyVolume;
    EXPECT_EQ(platform::IsWriteRefusal(platform::ErrorCodeOf(kind)), refusal);
  }
}

TEST(OsError, ACheckWithAPathPutsThePathFirstAndKeepsTheCode) {
  const uint32_t code = platform::ErrorCodeOf(ErrorKind::NotFound);
  try {
    platform::CheckOS(code, "some/file.ini");
    ADD_FAILURE() << "no error";
  } catch (const EOSError &e) {
    EXPECT_EQ(e.ErrorCode(), code);
    EXPECT_EQ(e.Message(), "some/file.ini: " + platform::SysErrorMessage(code));
  }
  EXPECT_NO_THROW(platform::CheckOS(0, "some/file.ini"));
}

} // namespace
