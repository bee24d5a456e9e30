// Whole update runs of the controller inside the test program, against the
// scripted loopback server, with the progress, the announced files and the
// splash window's state observed.
#include "loader/AppControllerU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "Utils/Util.SecurityU.h"
#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "loader/SplashWindowU.h"
#include "platform/Application.h"
#include "platform/FileSystem.h"
#include "base/Path.h"
#include "platform/PathRules.h"
#include "support/ConfigDocument.h"
#include "support/EnvVar.h"
#include "support/Hex.h"
#include "support/RlePicture.h"
#include "support/TestEnv.h"
#include "support/TestHttpServer.h"

using namespace std::chrono;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;

namespace {

const char *const kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
const platform::FileTime kLastModifiedTime = sys_days{year{1994} / 11 / 6} + hours{8} + minutes{49} + seconds{37};
const char *const kWaitText = "Please wait...";

std::string FixtureBytes(const std::string &name) { return testenv::ReadFile(testenv::Fixture("e2e/" + name)); }

// How the server answers a file of the list.
enum class Serve { Unchanged, Changed, NotFound };

struct ListedFile {
  std::string LocalPath;         // as the document writes it ("\" inside)
  std::string Body;              // what the server holds
  bool Unzip = false;
  Serve Answer = Serve::Unchanged;
  std::optional<std::string> LocalCopy; // present in the application folder before the run
  std::optional<std::string> Hash;      // default: the body's
};

struct Document {
  std::optional<std::string> AppSize;
  std::optional<std::string> ShowSplash;
  std::string StartApp = "Sample.exe";
  std::vector<ListedFile> Files;
  std::vector<ListedFile> SelfFiles;
};

// One run as the observers saw it.
struct RunRecord {
  bool Result = false;
  bool SelfUpdate = false;
  std::vector<int64_t> Progress;
  std::vector<std::string> Started;
  // In order: "start <name>" and "<percent>".
  std::vector<std::string> Events;
  // The window's visibility at each announcement, and the label it showed then.
  std::vector<bool> VisibleAtStart;
  std::vector<std::string> LabelAtStart;
  bool HasWindow = false;
  bool Visible = false;
  int BarPosition = -1;
  std::string LabelText;
  std::string Errors;
};

// A pending program copy lands beside the test program: removed however the test ends.
struct RemovedAtExit {
  explicit RemovedAtExit(std::filesystem::path p) : path(std::move(p)) { std::filesystem::remove(path); }
  ~RemovedAtExit() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::filesystem::path path;
};

std::vector<int64_t> WithoutRepeats(std::vector<int64_t> values) {
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

class AppControllerRun : public testing::Test {
protected:
  void SetUp() override {
    testsupport::SetEnvVar("HAULO_UNATTENDED", "1");
    if (!platform::IsUnattended()) GTEST_SKIP() << "needs unattended mode (no window, no blocking box)";
    std::filesystem::create_directories(UserTemp());
    std::filesystem::create_directories(Own());
    // Put back afterwards: a variable that was not set then names the folder the
    // library's own temporary files used, which is where they keep going.
    const std::string systemTemp = PathUtf8(std::filesystem::temp_directory_path());
    for (const char *name : {"TMPDIR", "TMP", "TEMP"}) {
      FSavedEnv.emplace_back(name, testsupport::FindEnvVar(name).value_or(systemTemp));
      testsupport::SetEnvVar(name, PathUtf8(UserTemp()));
    }
    ASSERT_EQ(Utf8Path(GetUserTempFolder()), Utf8Path(PathUtf8(UserTemp()) + path::Separator()));
    Server.SetResponse("/splash.bmp", TestHttpResponse::Ok(FixtureBytes("splash.bmp")).Header("Last-Modified", kLastModified));
  }

  void TearDown() override {
    Server.Stop();
    for (const auto &[name, value] : FSavedEnv) testsupport::SetEnvVar(name, value);
  }

  std::filesystem::path App() const { return Dir / "app"; }
  std::filesystem::path Work() const { return Dir / "work"; }
  std::filesystem::path UserTemp() const { return Dir / "usertmp"; }
  std::filesystem::path Own() const { return Dir / "own"; }
  // Where the document's "\" paths land on this platform.
  static std::filesystem::path Native(const std::filesystem::path &folder, std::string localPath) {
    std::replace(localPath.begin(), localPath.end(), '\\', '/');
    return folder / Utf8Path(localPath);
  }
  static std::string UrlPath(const ListedFile &f) {
    std::string path = "/files/" + f.LocalPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }

  // Publishes the document and the files, and puts the local copies in place.
  void Publish(const Document &doc) {
    testsupport::ConfigDocument xml;
    xml.Set("StartApp", doc.StartApp).Set("AppFolder", "%ROOT%\\app").Set("WorkFolder", "%ROOT%\\work");
    if (doc.AppSize) xml.Set("AppSize", *doc.AppSize);
    if (doc.ShowSplash) xml.Set("ShowSplash", *doc.ShowSplash);
    xml.Set("ImageURL", "splash.bmp").Set("ErrorRetry", "1");
    auto entry = [&](const char *tag, const ListedFile &f) {
      xml.File(tag, UrlPath(f).substr(1), f.LocalPath, true, f.Unzip, f.Hash.value_or(Sha256Base64(f.Body)));
      switch (f.Answer) {
      case Serve::Unchanged: Server.SetResponse(UrlPath(f), TestHttpResponse::WithStatus(304)); break;
      case Serve::Changed:
        Server.SetResponse(UrlPath(f), TestHttpResponse::Ok(f.Body).Header("Last-Modified", kLastModified));
        break;
      case Serve::NotFound: Server.SetResponse(UrlPath(f), TestHttpResponse::WithStatus(404)); break;
      }
    };
    for (const auto &f : doc.Files) entry("Files", f);
    for (const auto &f : doc.SelfFiles) entry("SelfUpdate", f);
    Server.SetResponse("/app.xml", TestHttpResponse::Ok(xml.Xml()));
    for (const auto &f : doc.Files) {
      if (!f.LocalCopy) continue;
      const auto path = Native(App(), f.LocalPath);
      std::filesystem::create_directories(path.parent_path());
      testenv::WriteFile(path, *f.LocalCopy);
    }
  }

  std::string ProgramPath() const { return PathUtf8(Own() / ("haulkit" + platform::ProgramFileSuffix())); }

  RunRecord Run() {
    RunRecord r;
    TAppController controller({ProgramPath(), Server.BaseUrl() + "/", "app.xml", "%ROOT%=" + Dir.Str()});
    controller.ProgressObserver = [&](void *, int64_t value) {
      r.Progress.push_back(value);
      r.Events.push_back(std::to_string(value));
    };
    controller.StartObserver = [&](void *, const std::string &value) {
      r.Started.push_back(value);
      r.Events.push_back("start " + value);
      r.VisibleAtStart.push_back(controller.Window()->Visible());
      r.LabelAtStart.push_back(controller.Window()->LabelText());
    };
    testing::internal::CaptureStderr();
    r.Result = controller.Main();
    r.Errors = testing::internal::GetCapturedStderr();
    r.SelfUpdate = controller.SelfUpdate();
    if (TSplashWindow *w = controller.Window()) {
      r.HasWindow = true;
      r.Visible = w->Visible();
      r.BarPosition = w->BarPosition();
      r.LabelText = w->LabelText();
    }
    return r;
  }

  // Requests for the path since the first `from` requests.
  size_t RequestsSince(size_t from, const std::string &path) const {
    const auto requests = Server.Requests();
    size_t n = 0;
    for (size_t i = from; i < requests.size(); ++i) n += requests[i].Path == path ? 1 : 0;
    return n;
  }

  TestHttpServer Server;
  testenv::TempDir Dir;

private:
  std::vector<std::pair<std::string, std::string>> FSavedEnv;
};

// Names as the controller announces them: the document's path in this platform's separators.
std::string Announced(std::string localPath) {
  if (path::Separator() == '/') std::replace(localPath.begin(), localPath.end(), '\\', '/');
  return localPath;
}

struct UnchangedCase {
  const char *name;
  const char *appSize;
  std::vector<std::pair<int, bool>> files; // local size, archive
  std::vector<int64_t> progress;
};

TEST_F(AppControllerRun, NothingChangedAdvancesByLocalSizesAndArchiveSharesAndEndsAt100) {
  const UnchangedCase cases[] = {
      // 65/8 per byte, 35/2 per archive: 8.125, 24.375, 41.875, 50, 82.5 (to 82, the even one), 100.
      {"eighths", "8", {{1, false}, {2, true}, {1, false}, {4, true}}, {0, 8, 24, 42, 50, 82, 100, 100}},
      // 32.5 goes down to 32, 67.5 up to 68.
      {"halves", "2", {{1, true}, {1, false}}, {0, 32, 68, 100, 100}},
      // No application size: the bytes add nothing, the archive its 35.
      {"no size", "0", {{5, false}, {3, true}}, {0, 0, 0, 35, 100}},
      // Local copies larger than announced: the sum passes 100, the end is still 100.
      {"beyond", "1", {{2, false}}, {0, 130, 100}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Document doc;
    doc.AppSize = c.appSize;
    std::vector<std::string> names;
    for (size_t i = 0; i < c.files.size(); ++i) {
      ListedFile f;
      f.LocalPath = std::string(c.name == std::string("eighths") && i == 0 ? "sub\\" : "") + "f" + std::to_string(i) +
                    (c.files[i].second ? ".zip" : ".txt");
      f.Unzip = c.files[i].second;
      f.Body = "server copy " + std::to_string(i);
      f.LocalCopy = std::string(static_cast<size_t>(c.files[i].first), 'x');
      doc.Files.push_back(f);
      names.push_back(Announced(f.LocalPath));
    }
    Publish(doc);
    testenv::WriteFile(App() / "Sample.exe", "installed");
    const size_t before = Server.RequestCount();

    const RunRecord r = Run();

    EXPECT_TRUE(r.Result) << r.Errors;
    EXPECT_FALSE(r.SelfUpdate);
    EXPECT_EQ(r.Progress, c.progress);
    EXPECT_EQ(r.Started, names);
    EXPECT_TRUE(r.Visible);
    EXPECT_EQ(r.BarPosition, 100);
    EXPECT_EQ(r.LabelText, kWaitText);
    EXPECT_EQ(r.Errors, "");
    // The document and the picture stay in the user's temporary folder, where the starter reads the document.
    EXPECT_TRUE(std::filesystem::is_regular_file(UserTemp() / "app.xml"));
    EXPECT_EQ(testenv::ReadFile(UserTemp() / "splash.bmp"), FixtureBytes("splash.bmp"));
    // Every file asked for conditionally once; the dummy archives were not expanded (they would fail).
    const auto requests = Server.Requests();
    for (const auto &f : doc.Files) {
      EXPECT_EQ(RequestsSince(before, UrlPath(f)), 1u) << f.LocalPath;
      EXPECT_EQ(testenv::ReadFile(Native(App(), f.LocalPath)), *f.LocalCopy);
    }
    for (size_t i = before; i < requests.size(); ++i)
      if (requests[i].Path.rfind("/files/", 0) == 0) {
        EXPECT_TRUE(requests[i].HasHeader("If-Modified-Since")) << requests[i].Path;
      }
    std::filesystem::remove_all(App());
  }
}

TEST_F(AppControllerRun, ChangedFilesReportTheirBytesAsTheyArriveAndArchivesTheirEntries) {
  const std::string big(1 << 20, 'b');
  const std::string zip = FixtureBytes("app.zip");
  const std::string readme = FixtureBytes("readme.txt");
  const double appSize = static_cast<double>(big.size() + zip.size() + readme.size());
  Document doc;
  doc.AppSize = std::to_string(big.size() + zip.size() + readme.size());
  doc.Files = {
      {"big.bin", big, false, Serve::Changed, std::nullopt, std::nullopt},
      {"app.zip", zip, true, Serve::Changed, std::nullopt, std::nullopt},
      {"doc\\readme.txt", readme, false, Serve::Unchanged, readme, std::nullopt},
  };
  Publish(doc);

  const RunRecord r = Run();

  ASSERT_TRUE(r.Result) << r.Errors;
  EXPECT_EQ(r.Started, (std::vector<std::string>{"big.bin", "app.zip", Announced("doc\\readme.txt")}));
  // The reports between two announcements belong to the file announced first.
  std::vector<std::vector<int64_t>> perFile;
  std::vector<int64_t> beforeFirst;
  for (const auto &e : r.Events) {
    if (e.rfind("start ", 0) == 0)
      perFile.emplace_back();
    else
      (perFile.empty() ? beforeFirst : perFile.back()).push_back(std::stoll(e));
  }
  ASSERT_EQ(perFile.size(), 3u);
  EXPECT_EQ(beforeFirst, std::vector<int64_t>{0});
  EXPECT_TRUE(std::is_sorted(r.Progress.begin(), r.Progress.end() - 1));

  const double afterBig = static_cast<double>(big.size()) / appSize * 65;
  const double afterZip = static_cast<double>(big.size() + zip.size()) / appSize * 65;
  // The megabyte arrives in blocks, each reported: the bar climbs through several values.
  EXPECT_EQ(perFile[0].front(), 0);
  EXPECT_EQ(perFile[0].back(), RoundProgress(afterBig));
  EXPECT_GE(WithoutRepeats(perFile[0]).size(), 3u);
  // The archive's bytes, then its two files (the folder entry lib/ counts in the total but reports nothing).
  ASSERT_GE(perFile[1].size(), 4u);
  EXPECT_EQ(perFile[1].front(), RoundProgress(afterBig));
  const std::vector<int64_t> zipTail(perFile[1].end() - 3, perFile[1].end());
  EXPECT_EQ(zipTail, (std::vector<int64_t>{RoundProgress(afterZip), RoundProgress(afterZip + 35.0 / 3),
                                           RoundProgress(afterZip + 70.0 / 3)}));
  // The unchanged readme by its size on disk (65 % now complete), then the final 100.
  EXPECT_EQ(perFile[2], (std::vector<int64_t>{RoundProgress(65 + 70.0 / 3), 100}));

  EXPECT_EQ(testenv::ReadFile(App() / "big.bin"), big);
  EXPECT_EQ(testenv::ReadFile(App() / "Sample.exe"), "Sample application program, release 1\n");
  EXPECT_EQ(testenv::ReadFile(App() / "lib" / "core.dll"), "core library, release 1\n");
  platform::FileTime time;
  ASSERT_EQ(platform::GetFileLastWriteTime(PathUtf8(App() / "big.bin"), time), 0u);
  EXPECT_EQ(floor<seconds>(time), kLastModifiedTime);
  EXPECT_EQ(r.BarPosition, 100);
}

TEST_F(AppControllerRun, MissingProgramExpandsEveryArchiveAgainFrom65) {
  const std::string zip = FixtureBytes("app.zip");
  const std::string elsewhere = PathUtf8(Own() / "present.exe");
  testenv::WriteFile(Own() / "present.exe", "installed elsewhere");
  const struct {
    std::string startApp;
    bool expands;
  } cases[] = {
      {"Sample.exe", true},
      {elsewhere, false}, // a rooted program path stands as it is
      {PathUtf8(Own() / "absent.exe"), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.startApp);
    Document doc;
    doc.AppSize = std::to_string(zip.size());
    doc.StartApp = c.startApp;
    doc.Files = {{"app.zip", zip, true, Serve::Unchanged, zip, std::nullopt}};
    Publish(doc);
    const size_t before = Server.RequestCount();

    const RunRecord r = Run();

    ASSERT_TRUE(r.Result) << r.Errors;
    if (c.expands) {
      // 65 for the archive's bytes, 35 for the archive; 100; then 65 + 35/3 and 65 + 70/3
      // (the folder entry lib/ counts in the total but reports nothing).
      EXPECT_EQ(r.Progress, (std::vector<int64_t>{0, 65, 100, 100, 77, 88}));
      EXPECT_EQ(r.BarPosition, 88);
      EXPECT_EQ(testenv::ReadFile(App() / "Sample.exe"), "Sample application program, release 1\n");
      EXPECT_EQ(testenv::ReadFile(App() / "lib" / "core.dll"), "core library, release 1\n");
    } else {
      EXPECT_EQ(r.Progress, (std::vector<int64_t>{0, 65, 100, 100}));
      EXPECT_FALSE(std::filesystem::exists(App() / "Sample.exe"));
    }
    EXPECT_EQ(r.LabelText, kWaitText);
    EXPECT_EQ(RequestsSince(before, "/files/app.zip"), 1u);
    std::filesystem::remove_all(App());
  }
}

TEST_F(AppControllerRun, NoApplicationSizeStillCountsTheArchivesAndEndsAt100) {
  const std::string zip = FixtureBytes("app.zip");
  Document doc;
  doc.AppSize = "0";
  doc.Files = {{"app.zip", zip, true, Serve::Changed, std::nullopt, std::nullopt}};
  Publish(doc);

  const RunRecord r = Run();

  ASSERT_TRUE(r.Result) << r.Errors;
  EXPECT_EQ(WithoutRepeats(r.Progress), (std::vector<int64_t>{0, 12, 23, 100}));
  EXPECT_TRUE(std::filesystem::exists(App() / "Sample.exe"));
}

struct SplashCase {
  std::optional<std::string> option;
  bool changed; // the second file of the list changed
  bool shownAtFirstFile;
  bool shownAtEnd;
};

TEST_F(AppControllerRun, ShowSplashDecidesWhenTheWindowAppears) {
  const SplashCase cases[] = {
      {std::nullopt, false, true, true}, {std::nullopt, true, true, true},
      {"Always", true, true, true},      {"OnUpdate", false, false, false},
      {"onupdate", false, false, false}, {"ONUPDATE", false, false, false},
      {"OnUpdate", true, false, true},   {"oNuPdAtE", true, false, true},
      {"Never", true, false, false},     {"Never", false, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option.value_or("(absent)") + (c.changed ? ", changed" : ", unchanged"));
    Document doc;
    doc.ShowSplash = c.option;
    doc.AppSize = "20";
    doc.Files = {
        {"one.txt", "0123456789", false, Serve::Unchanged, "0123456789", std::nullopt},
        {"two.txt", "abcdefghij", false, c.changed ? Serve::Changed : Serve::Unchanged, "ABCDEFGHIJ", std::nullopt},
    };
    Publish(doc);
    testenv::WriteFile(App() / "Sample.exe", "installed");

    const RunRecord r = Run();

    ASSERT_TRUE(r.Result) << r.Errors;
    const bool showsLater = c.changed && !c.shownAtFirstFile && c.shownAtEnd;
    // Showing resets the label, so the file being fetched is announced once more.
    const std::vector<std::string> expected =
        showsLater ? std::vector<std::string>{"one.txt", "two.txt", "two.txt"}
                   : std::vector<std::string>{"one.txt", "two.txt"};
    EXPECT_EQ(r.Started, expected);
    ASSERT_EQ(r.VisibleAtStart.size(), expected.size());
    // The document and the picture arrived with bytes before the first file: they show nothing.
    EXPECT_EQ(r.VisibleAtStart[0], c.shownAtFirstFile);
    EXPECT_EQ(r.VisibleAtStart[1], c.shownAtFirstFile);
    if (showsLater) {
      EXPECT_TRUE(r.VisibleAtStart[2]);
    }
    EXPECT_EQ(r.Visible, c.shownAtEnd);
    // Hidden or not, the window's handlers ran.
    EXPECT_EQ(r.LabelAtStart, expected);
    EXPECT_EQ(r.BarPosition, 100);
    EXPECT_EQ(r.LabelText, kWaitText);
    const std::vector<int64_t> progress = WithoutRepeats(r.Progress);
    // 10 of 20 bytes make 32.5 (to 32), the second ten 65, whether they arrive or lie on disk.
    EXPECT_EQ(progress, (std::vector<int64_t>{0, 32, 65, 100}));
    std::filesystem::remove_all(App());
  }
}

TEST_F(AppControllerRun, SelfUpdateFetchesEveryEntryStagesTheChangedOneAndSkipsTheFileList) {
  const std::string suffix = platform::ProgramFileSuffix();
  const RemovedAtExit staged(Utf8Path(GetProgramFolder()) / ("haulkit__" + suffix));
  const auto &pending = staged.path;
  const std::string zip = FixtureBytes("Haulkit.zip");
  Document doc;
  doc.AppSize = std::to_string(zip.size());
  doc.Files = {{"app.zip", FixtureBytes("app.zip"), true, Serve::Changed, std::nullopt, std::nullopt}};
  doc.SelfFiles = {
      {"haulgate.zip", FixtureBytes("Haulgate.zip"), true, Serve::Unchanged, std::nullopt, std::nullopt},
      {"haulkit.zip", zip, true, Serve::Changed, std::nullopt, std::nullopt},
      {"helper.dat", "helper", false, Serve::Unchanged, std::nullopt, std::nullopt},
  };
  Publish(doc);
  // The installed programs whose times condition the requests.
  for (const char *name : {"haulgate", "haulkit", "helper"}) testenv::WriteFile(Own() / (name + suffix), "old");

  const RunRecord r = Run();

  ASSERT_TRUE(r.Result) << r.Errors;
  EXPECT_TRUE(r.SelfUpdate);
  for (const auto &f : doc.SelfFiles) {
    EXPECT_EQ(Server.RequestCount(UrlPath(f)), 1u) << f.LocalPath;
  }
  for (const auto &req : Server.Requests())
    if (req.Path.rfind("/files/", 0) == 0) {
      EXPECT_TRUE(req.HasHeader("If-Modified-Since")) << req.Path;
    }
  EXPECT_EQ(Server.RequestCount("/files/app.zip"), 0u);
  EXPECT_EQ(r.Started, (std::vector<std::string>{"haulgate.zip", "haulkit.zip", "helper.dat"}));
  // From 0 to 100, never back: the bytes make 65, the archive's one entry the last 35.
  ASSERT_GE(r.Progress.size(), 2u);
  EXPECT_EQ(std::vector<int64_t>(r.Progress.end() - 2, r.Progress.end()), (std::vector<int64_t>{65, 100}));
  EXPECT_EQ(r.Progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(r.Progress.begin(), r.Progress.end()));
  EXPECT_EQ(r.Progress.back(), 100);
  EXPECT_FALSE(std::filesystem::exists(App() / "Sample.exe"));
  // The archive is gone from the work folder, its program staged with the archive's time.
  EXPECT_FALSE(std::filesystem::exists(Work() / "haulkit.zip"));
  ASSERT_TRUE(std::filesystem::exists(pending)) << PathUtf8(pending);
  EXPECT_EQ(testenv::ReadFile(pending).rfind("new program copy ", 0), 0u);
  platform::FileTime time;
  EXPECT_EQ(platform::GetFileLastWriteTime(PathUtf8(pending), time), 0u);
  EXPECT_EQ(floor<seconds>(time), kLastModifiedTime);
  // The unchanged entries left nothing to expand or stage (the other test stages haulgate__, side by side).
  EXPECT_FALSE(std::filesystem::exists(Work() / "haulgate.zip"));
  EXPECT_FALSE(std::filesystem::exists(Work() / "helper.dat"));
}

TEST_F(AppControllerRun, SelfUpdateArchiveWithoutArchivesInTheFileListAddsNothingForItsEntries) {
  const std::string suffix = platform::ProgramFileSuffix();
  // Another name than the test above: the tests may run side by side.
  const RemovedAtExit staged(Utf8Path(GetProgramFolder()) / ("haulgate__" + suffix));
  const auto &pending = staged.path;
  const std::string zip = FixtureBytes("Haulgate.zip");
  Document doc;
  doc.AppSize = std::to_string(zip.size());
  doc.Files = {{"readme.txt", FixtureBytes("readme.txt"), false, Serve::Changed, std::nullopt, std::nullopt}};
  doc.SelfFiles = {{"haulgate.zip", zip, true, Serve::Changed, std::nullopt, std::nullopt}};
  Publish(doc);
  testenv::WriteFile(Own() / ("haulgate" + suffix), "old");

  const RunRecord r = Run();

  ASSERT_TRUE(r.Result) << r.Errors;
  EXPECT_TRUE(r.SelfUpdate);
  ASSERT_GE(r.Progress.size(), 2u);
  // The bytes make 65; the archive's entry reports without a share to add.
  EXPECT_EQ(std::vector<int64_t>(r.Progress.end() - 2, r.Progress.end()), (std::vector<int64_t>{65, 65}));
  EXPECT_TRUE(std::filesystem::exists(pending));
  EXPECT_EQ(Server.RequestCount("/files/readme.txt"), 0u);
}

struct ErrorCase {
  const char *name;
  Document doc;
  const char *code;
  std::string text;                   // part of the message
  std::vector<std::string> requested; // every path asked for, in order
  bool window;
  std::optional<TestHttpResponse> document; // served in place of the document
  std::optional<TestHttpResponse> picture;  // served in place of the splash picture
};

TEST_F(AppControllerRun, ErrorsAreShownWithTheirCodeAndEndTheRun) {
  const std::string a = "first file", b = "second file", c = "third file";
  std::vector<ErrorCase> cases;
  {
    Document d;
    d.AppSize = "30";
    d.Files = {{"a.txt", a, false, Serve::Changed, std::nullopt, std::nullopt},
               {"b.txt", b, false, Serve::NotFound, std::nullopt, std::nullopt},
               {"c.txt", c, false, Serve::Changed, std::nullopt, std::nullopt}};
    cases.push_back({"not found", d, "0404", "/files/b.txt",
                     {"/app.xml", "/splash.bmp", "/files/a.txt", "/files/b.txt"}, true, std::nullopt, std::nullopt});
  }
  {
    Document d;
    d.AppSize = "30";
    d.Files = {{"a.txt", a, false, Serve::Changed, std::nullopt, Sha256Base64("other bytes")},
               {"c.txt", c, false, Serve::Changed, std::nullopt, std::nullopt}};
    cases.push_back({"hash mismatch", d, "6003", "ファイルが壊れています", {"/app.xml", "/splash.bmp", "/files/a.txt"}, true,
                     std::nullopt, std::nullopt});
  }
  for (const char *size : {"12a", ""}) {
    Document d;
    if (*size) d.AppSize = size;
    d.Files = {{"a.txt", a, false, Serve::Changed, std::nullopt, std::nullopt}};
    d.SelfFiles = {{"haulkit.zip", FixtureBytes("Haulkit.zip"), true, Serve::Changed, std::nullopt, std::nullopt}};
    cases.push_back({*size ? "size not a number" : "size missing", d, "6009",
                     *size ? "'12a' は整数ではありません" : "'' は整数ではありません",
                     {"/app.xml", "/splash.bmp"}, true, std::nullopt, std::nullopt});
  }

  {
    Document d;
    d.AppSize = "30";
    d.Files = {{"a.txt", a, false, Serve::Changed, std::nullopt, std::nullopt}};
    cases.push_back({"document not XML", d, "6009", "", {"/app.xml"}, false,
                     TestHttpResponse::Ok("this is not an XML document"), std::nullopt});
    // Before the document is read, the downloader's own two attempts apply.
    cases.push_back({"document not found", d, "0404", "/app.xml", {"/app.xml", "/app.xml"}, false,
                     TestHttpResponse::WithStatus(404), std::nullopt});
    cases.push_back({"picture not found", d, "0404", "/splash.bmp", {"/app.xml", "/splash.bmp", "/splash.bmp"},
                     false, std::nullopt, TestHttpResponse::WithStatus(404)});
    cases.push_back({"picture not a picture", d, "6009", "", {"/app.xml", "/splash.bmp"}, true, std::nullopt,
                     TestHttpResponse::Ok("BM but not a bitmap at all")});
    // A few hundred bytes claiming 20000 x 20000 pixels.
    cases.push_back({"picture larger than any screen", d, "6009", "The picture is too large to show (20000 x 20000",
                     {"/app.xml", "/splash.bmp"}, true, std::nullopt,
                     TestHttpResponse::Ok(testsupport::RleBitmap(20000, 20000))});
    // A document without end stops at its limit, and is not fetched again.
    TestHttpResponse endless = TestHttpResponse::Ok(std::string(64 * 1024, '<'));
    endless.EndlessBody = true;
    endless.OmitContentLength = true;
    cases.push_back({"document without end", d, "6009", "大きすぎます。上限は " + std::to_string(kMaxConfigDocumentBytes),
                     {"/app.xml"}, false, endless, std::nullopt});
  }

  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Publish(k.doc);
    if (k.document) Server.SetResponse("/app.xml", *k.document);
    if (k.picture) Server.SetResponse("/splash.bmp", *k.picture);
    const size_t before = Server.RequestCount();

    const RunRecord r = Run();

    EXPECT_FALSE(r.Result);
    EXPECT_FALSE(r.SelfUpdate);
    EXPECT_NE(r.Errors.find(std::string("エラーコード：") + k.code), std::string::npos) << r.Errors;
    EXPECT_NE(r.Errors.find(k.text), std::string::npos) << r.Errors;
    std::vector<std::string> requested;
    const auto requests = Server.Requests();
    for (size_t i = before; i < requests.size(); ++i) requested.push_back(requests[i].Path);
    EXPECT_EQ(requested, k.requested);
    EXPECT_EQ(r.HasWindow, k.window);
    for (const auto &entry : std::filesystem::directory_iterator(UserTemp()))
      EXPECT_NE(entry.path().extension(), ".tmp") << PathUtf8(entry.path());
    std::filesystem::remove_all(App());
    std::filesystem::remove_all(Work());
    std::filesystem::remove(UserTemp() / "splash.bmp");
    Server.SetResponse("/splash.bmp", TestHttpResponse::Ok(FixtureBytes("splash.bmp")));
  }
}

TEST_F(AppControllerRun, AllocationFailureIsShownLikeAnyOtherError) {
  Document d;
  d.AppSize = "30";
  d.Files = {{"a.txt", "first file", false, Serve::Changed, std::nullopt, std::nullopt}};
  Publish(d);
  TAppController controller({ProgramPath(), Server.BaseUrl() + "/", "app.xml", "%ROOT%=" + Dir.Str()});
  // The first bytes of the file meet a memory that is used up.
  controller.ProgressObserver = [](void *, int64_t value) {
    if (value > 0) throw std::bad_alloc();
  };
  testing::internal::CaptureStderr();
  EXPECT_FALSE(controller.Main());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("メモリが不足しているため、処理を続けられません。"), std::string::npos) << errors;
  EXPECT_NE(errors.find("エラーコード：6009"), std::string::npos) << errors;
}

TEST_F(AppControllerRun, FilesBeforeAFailureStayUpdatedAndTheRestUntouched) {
  Document d;
  d.AppSize = "30";
  d.Files = {{"a.txt", "first file", false, Serve::Changed, "old a", std::nullopt},
             {"b.txt", "second file", false, Serve::Changed, "old b", Sha256Base64("other bytes")},
             {"c.txt", "third file", false, Serve::Changed, "old c", std::nullopt}};
  Publish(d);

  const RunRecord r = Run();

  EXPECT_FALSE(r.Result);
  EXPECT_EQ(testenv::ReadFile(App() / "a.txt"), "first file");
  // The copy that failed its check never replaced the installed one.
  EXPECT_EQ(testenv::ReadFile(App() / "b.txt"), "old b");
  EXPECT_EQ(testenv::ReadFile(App() / "c.txt"), "old c");
  EXPECT_EQ(r.Started, (std::vector<std::string>{"a.txt", "b.txt"}));
  // The window stays behind the error box with the progress reached.
  EXPECT_TRUE(r.Visible);
  EXPECT_LT(r.BarPosition, 100);
}

} // namespace
