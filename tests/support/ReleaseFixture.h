#pragma once
// A small application for the publishing tests: an application folder, a
// splash picture, a new downloader build and a description of the release,
// in a temporary folder. The release folder goes to www/.
//
//   app/Sample.exe  app/lib/core.dll  app/lib/core.pdb  app/doc/readme.txt
//   app/doc/日本語.txt  splash.bmp  build/<the downloader's program name>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/TextUtf.h"
#include "platform/PathRules.h"
#include "support/TestEnv.h"

namespace testsupport {

// The downloader's file name on this platform (what a self-update carries).
inline std::string DownloaderProgramName() {
  const std::string suffix = platform::ProgramFileSuffix();
  return (suffix.empty() ? "haulkit" : "Haulkit") + suffix;
}

class SampleRelease {
public:
  SampleRelease() {
    Write("app/Sample.exe", "Sample application program, release 1\n");
    Write("app/lib/core.dll", "core library, release 1\n");
    Write("app/lib/core.pdb", "debugging symbols, not published\n");
    Write("app/doc/readme.txt", "Read me, release 1\n");
    Write("app/doc/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n");
    Write("splash.bmp", testenv::ReadFile(testenv::Fixture("e2e/splash.bmp")));
    Write("build/" + DownloaderProgramName(), "new program copy " + DownloaderProgramName() + "\n");
    // Sources an hour old, so that times set by the tool stand out.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(Root()))
      if (entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), SourceTime());
  }

  static std::filesystem::file_time_type SourceTime() {
    static const auto time =
        std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    return time;
  }

  // The description: one archive with a version stamp and a check, the
  // remaining files as they are, the splash, the new downloader.
  std::string Description(const std::string &appFolder = "%ZOVPRG%\\Sample",
                          const std::string &workFolder = "%ZOVPRG%\\Sample\\Work",
                          const std::string &checkFile = "%ZOVSYS%\\Sample.ini",
                          const std::string &version = "2019年04月版B") const {
    std::string d = "# The sample application\n"
                    "[Application]\n"
                    "StartApp = Sample.exe\n"
                    "StartAppParams = /fast\n"
                    "AppFolder = " + appFolder + "\n"
                    "WorkFolder = " + workFolder + "\n"
                    "ShowSplash = Always\n"
                    "ErrorRetry = 3\n"
                    "Splash = splash.bmp\n"
                    "\n"
                    "[Archive app.zip]\n"
                    "Include = Sample.exe\n"
                    "Include = lib\n"
                    "Exclude = **/*.pdb\n";
    if (!version.empty()) d += "Version = " + version + "\n";
    if (!checkFile.empty()) d += "Check = " + checkFile + " | INFO | Version | update\n";
    d += "\n"
         "[File doc/readme.txt]\n"
         "\n"
         "[Files]\n"
         "Include = doc\n"
         "\n"
         "[SelfUpdate]\n"
         "Program = build/" + DownloaderProgramName() + "\n";
    return d;
  }

  void WriteDescription(const std::string &text) const { Write("sample.release", text); }

  void Write(const std::string &relative, const std::string &bytes) const {
    const std::filesystem::path p = Root() / Utf8Path(relative);
    std::filesystem::create_directories(p.parent_path());
    testenv::WriteFile(p, bytes);
  }

  const std::filesystem::path &Root() const { return FRoot.Path(); }
  std::filesystem::path App() const { return Root() / "app"; }
  std::filesystem::path Www() const { return Root() / "www"; }
  std::filesystem::path DescriptionFile() const { return Root() / "sample.release"; }

  // Path -> bytes of every file below a folder, to show that it did not change.
  static std::map<std::string, std::string> Snapshot(const std::filesystem::path &folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      const auto time = std::filesystem::last_write_time(entry.path()).time_since_epoch().count();
      files[PathUtf8(entry.path().lexically_relative(folder))] =
          testenv::ReadFile(entry.path()) + "@" + std::to_string(time);
    }
    return files;
  }

  // Folders a publish left beside the release folder.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(Root())) {
      const std::string name = PathUtf8(entry.path().filename());
      if (name.find(".haulpub-new-") != std::string::npos) names.push_back(name);
    }
    return names;
  }

private:
  testenv::TempDir FRoot;
};

} // namespace testsupport
