#pragma once
// A sandbox for expansion tests: an application folder and a work folder in
// a temporary folder, a configuration document naming the archives, a
// file-operations probe that counts deletions and pauses instead of
// sleeping, and the running program placed in the sandbox's own folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/ZipExpanderU.h"
#include "config/DownloaderConfigU.h"
#include "platform/FileSystem.h"
#include "support/ConfigDocument.h"
#include "support/FileOpsProbe.h"
#include "support/FolderProbe.h"
#include "support/TestEnv.h"

namespace expandertest {

struct Listed {
  std::string LocalPath;
  bool Unzip = true;
};

class Sandbox : public testing::Test {
protected:
  Sandbox() {
    std::filesystem::create_directories(App());
    std::filesystem::create_directories(Work());
    std::filesystem::create_directories(Own());
  }

  std::filesystem::path App() const { return Temp / "root" / "app"; }
  std::filesystem::path Work() const { return Temp / "root" / "work"; }
  std::filesystem::path Own() const { return Temp / "root" / "own"; }
  static std::string S(const std::filesystem::path &p) { return PathUtf8(p); }

  // Loads a document that lists the given file and self-update entries.
  TDownloaderConfig &Config(const std::vector<Listed> &files, const std::vector<Listed> &selfFiles = {}) {
    testsupport::ConfigDocument doc;
    doc.Set("AppFolder", S(App())).Set("WorkFolder", S(Work()));
    for (const Listed &f : files) doc.File("Files", "u", f.LocalPath, false, f.Unzip, "");
    for (const Listed &f : selfFiles) doc.File("SelfUpdate", "u", f.LocalPath, false, f.Unzip, "");
    const auto path = Temp / ("config" + std::to_string(FConfigs.size()) + ".xml");
    testenv::WriteFile(path, doc.Xml());
    FConfigs.push_back(std::make_unique<TDownloaderConfig>(S(path), ""));
    return *FConfigs.back();
  }

  // An expander that records its pauses and progress.
  std::unique_ptr<TZipExpander> Expander(const TDownloaderConfig &config) {
    auto expander = std::make_unique<TZipExpander>(config);
    expander->OnProgress = [this, raw = expander.get()](TZipExpander *sender, int32_t total, int32_t done) {
      EXPECT_EQ(sender, raw);
      Progress.emplace_back(total, done);
    };
    return expander;
  }

  // Every file and folder below the sandbox, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::recursive_directory_iterator(Temp / "root")) {
      std::string name = PathUtf8(e.path().lexically_relative(Temp / "root"));
      std::replace(name.begin(), name.end(), '\\', '/');
      out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testenv::TempDir Temp;
  // Counts the file operations and records every pause instead of sleeping.
  testsupport::FileOpsProbe Probe;
  std::vector<unsigned> &Pauses = Probe.waits.Pauses;
  // Pending copies go beside this program file.
  testsupport::FolderProbe Folders{nullptr, S(Own() / "haulkit")};
  std::vector<std::pair<int32_t, int32_t>> Progress;

private:
  std::vector<std::unique_ptr<TDownloaderConfig>> FConfigs;
};

// The instant of a local wall-clock time.
inline platform::FileTime LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

inline platform::FileTime WriteTime(const std::filesystem::path &path) {
  platform::FileTime time;
  EXPECT_EQ(platform::GetFileLastWriteTime(PathUtf8(path), time), 0u) << PathUtf8(path);
  return time;
}

} // namespace expandertest
