#pragma once
// Helpers shared by the configuration suites.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/FolderU.h"
#include "platform/PathRules.h"
#include "support/TestEnv.h"

namespace cfgtest {

inline bool OnWindows() { return platform::PathDelimiter() == '\\'; }

// A path written the Windows way, in this platform's separators.
inline std::string Native(std::string_view path) { return platform::NativePathText(path); }

// Picks the expectation of the platform the suite runs on.
inline std::string Expect(std::string_view windows, std::string_view linux) {
  return std::string(OnWindows() ? windows : linux);
}

// Writes a configuration document into the folder and gives its path.
inline std::string WriteDocument(const testenv::TempDir &dir, const std::string &xml,
                                 const std::string &name = "config.xml") {
  testenv::WriteFile(dir / name, xml);
  return PathUtf8(dir / name);
}

// A document whose root holds the given children.
inline std::string Doc(const std::string &children) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Application>\n" + children + "\n</Application>\n";
}

// One settings entry.
inline std::string Info(const std::string &key, const std::string &value) {
  return "<AppInfo><Key>" + key + "</Key><Value>" + value + "</Value></AppInfo>\n";
}

// A suite whose shell folders are fixed roots ("\PF" for the program files,
// "\PD" for all users' data), so expectations do not depend on the machine.
class FixedRootsTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetSpecialFolderLookup([](int32_t id) -> std::string {
      if (id == csidl::ProgramFiles) return "\\PF";
      if (id == csidl::CommonAppData) return "\\PD";
      return "";
    });
  }
  void TearDown() override { SetSpecialFolderLookup(nullptr); }
};

} // namespace cfgtest
