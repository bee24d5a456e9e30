#pragma once
// The complete example of docs/FORMAT.md, read out of the page, so that the
// suites hold the page to what the programs take.
#include <gtest/gtest.h>

#include <string>

#include "support/TestEnv.h"

namespace testsupport {

// The first ```xml block after the heading "## A complete example"; empty
// (with a test failure) when the page has none.
inline std::string FormatPageExample() {
  const std::string page = testenv::ReadFile(testenv::SourceDir() / "docs" / "FORMAT.md");
  const size_t heading = page.find("\n## A complete example\n");
  const std::string open = "\n```xml\n";
  const size_t start = heading == std::string::npos ? std::string::npos : page.find(open, heading);
  const size_t end = start == std::string::npos ? std::string::npos : page.find("\n```\n", start + open.size());
  if (end == std::string::npos) {
    ADD_FAILURE() << "docs/FORMAT.md has no ```xml block after \"## A complete example\"";
    return {};
  }
  return page.substr(start + open.size(), end + 1 - (start + open.size()));
}

} // namespace testsupport
