// A kill at each moment of an archive's expansion, with the real downloader
// against nginx, and the run after it with the server unchanged: it ends
// with exactly the new release installed and no work file of ours left.
// The program is let run in slices of a millisecond and killed while it
// stands still, so each kill lands at the moment it is meant for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/File.h"
#include "support/HaulkitSandbox.h"
#include "support/Hex.h"
#include "support/TestZip.h"

namespace fs = std::filesystem;
using testsupport::DocFile;
using testsupport::DocVerCheck;

namespace {

// Enough files that the expansion lasts many slices; each file costs Wine
// several times what it costs Linux.
const int kManyFiles = testsupport::OnWindows() ? 1000 : 3000;

std::string FileName(int i) { return "f" + std::to_string(10000 + i) + ".txt"; }

// A release of many small files (the program first), or of the program and
// one big entry of zeros, with its stamp when a version is given.
std::string Release(const std::string &label, int files, size_t bigEntry = 0, const std::string &version = "") {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!version.empty())
    entries.emplace_back("data.VER", testsupport::AnsiIniText({"[INFO]", "Version=" + version}));
  entries.emplace_back("prog.exe", "program " + label + "\n");
  if (bigEntry > 0) entries.emplace_back("big.bin", std::string(bigEntry, '\0'));
  for (int i = 0; i < files; ++i) entries.emplace_back("files/" + FileName(i), label + " " + std::to_string(i));
  return testzip::MakeFiles(entries);
}

class HaulkitExpansionKill : public testsupport::HaulkitSandbox {
protected:
  // The file's bytes, "(none)" when there is none. A file the stopped
  // downloader holds cannot be read on Windows: KillWhen counts that as
  // "not yet".
  std::string Read(const fs::path &p) const { return fs::exists(p) ? testenv::ReadFile(p) : "(none)"; }
  fs::path Marker() const { return app / "data.zip.~expanding"; }
  // How many of the many files hold the release's text.
  int FilesOf(const std::string &label) const {
    int n = 0;
    for (int i = 0; i < kManyFiles; ++i) n += Read(app / "files" / FileName(i)) == label + " " + std::to_string(i);
    return n;
  }
  // Staged copies of ours, of the entry that begins with the prefix.
  std::vector<std::string> StagedCopies(const std::string &prefix = "") const {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(app)) {
      const std::string name = PathUtf8(e.path().filename());
      if (name.find(".~part") != std::string::npos && name.rfind(prefix, 0) == 0) out.push_back(PathUtf8(e.path()));
    }
    return out;
  }
  std::string LastArchiveRequest() const {
    const auto log = server->AccessLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->Uri == "/data.zip") return it->Method + " " + it->Uri + " " + std::to_string(it->Status);
    return "";
  }
};

TEST_F(HaulkitExpansionKill, DuringABigExpansion) {
  PublishRelease(Release("release 1", kManyFiles));
  ASSERT_EQ(Run().exitCode, 0);
  ASSERT_EQ(FilesOf("release 1"), kManyFiles);

  PublishRelease(Release("release 2", kManyFiles));
  testsupport::ChildProcess child;
  Start(child);
  const fs::path first = app / "files" / FileName(0);
  const fs::path last = app / "files" / FileName(kManyFiles - 1);
  ASSERT_TRUE(KillWhen(child, [&] { return Read(first) == "release 2 0" && Read(last) != "release 2 " + std::to_string(kManyFiles - 1); }));
  // A mix of both releases, and the marker that says the archive is not done.
  const int fresh = FilesOf("release 2");
  EXPECT_GT(fresh, 0);
  EXPECT_LT(fresh, kManyFiles);
  EXPECT_EQ(FilesOf("release 1"), kManyFiles - fresh);
  EXPECT_TRUE(fs::exists(Marker()));

  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastArchiveRequest(), "GET /data.zip 304");
  EXPECT_EQ(FilesOf("release 2"), kManyFiles);
  EXPECT_EQ(Read(app / "prog.exe"), "program release 2\n");
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitExpansionKill, AfterThePlacementBeforeTheExpansion) {
  const std::string ini = PathUtf8(ver / "App.ini");
  DocVerCheck check;
  check.CheckFile = ini;
  check.Update = true;
  PublishRelease(Release("release 1", 10, 0, "2019年01月版"), {check});
  ASSERT_EQ(Run().exitCode, 0);
  ASSERT_EQ(Read(app / "prog.exe"), "program release 1\n");

  const std::string release2 = Release("release 2", 10, 0, "2019年04月版");
  PublishRelease(release2, {check});
  testsupport::ChildProcess child;
  {
    // Another program writing the version file holds it: the downloader waits
    // for it with the new archive in place and nothing expanded yet.
    platform::File holder;
    ASSERT_EQ(holder.Open(ini, platform::File::Mode::ReadWrite, platform::File::Share::None), 0u);
    Start(child);
    ASSERT_TRUE(KillWhen(child, [&] { return fs::exists(Marker()) && Read(app / "data.zip") == release2; }));
  }
  EXPECT_TRUE(Read(app / "data.zip") == release2);
  EXPECT_EQ(Read(app / "prog.exe"), "program release 1\n");
  EXPECT_EQ(Read(Utf8Path(ini)), testsupport::AnsiIniText({"[INFO]", "Version=2019年01月版"}));

  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastArchiveRequest(), "GET /data.zip 304");
  EXPECT_EQ(Read(app / "prog.exe"), "program release 2\n");
  EXPECT_EQ(Read(app / "files" / FileName(9)), "release 2 9");
  EXPECT_EQ(Read(Utf8Path(ini)), testsupport::AnsiIniText({"[INFO]", "Version=2019年04月版"}));
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

TEST_F(HaulkitExpansionKill, DuringAFirstInstallsBigEntry) {
  constexpr size_t kBig = 48u << 20;
  PublishRelease(Release("release 1", 0, kBig));
  testsupport::ChildProcess child;
  Start(child);
  ASSERT_TRUE(KillWhen(child, [&] { return !fs::exists(app / "big.bin") && !StagedCopies("big.bin").empty(); }));
  // The program is there, the big entry only as a staged copy cut short.
  EXPECT_EQ(Read(app / "prog.exe"), "program release 1\n");
  ASSERT_EQ(StagedCopies().size(), 1u);
  EXPECT_LT(fs::file_size(Utf8Path(StagedCopies()[0])), kBig);
  EXPECT_TRUE(fs::exists(Marker()));

  const auto r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LastArchiveRequest(), "GET /data.zip 304");
  ASSERT_EQ(fs::file_size(app / "big.bin"), kBig);
  std::ifstream in(app / "big.bin", std::ios::binary);
  std::vector<char> block(1 << 20);
  bool zeros = true;
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    for (std::streamsize i = 0; i < in.gcount(); ++i) zeros = zeros && block[static_cast<size_t>(i)] == 0;
  EXPECT_TRUE(zeros);
  EXPECT_TRUE(StagedCopies().empty());
  EXPECT_TRUE(WorkFilesLeft().empty()) << WorkFilesLeft()[0];
}

} // namespace
