/*
 * Runs the ZIP expander against real and hand-made archives in a sandbox folder tree and checks
 * the files, errors, progress and pauses that come out. A test writes an archive to disk, builds a
 * configuration that lists it and hands that to the expander; the sandbox records progress, pauses
 * and file removals for the checks that follow. The first fixture works on archives of the file
 * list, which unpack beside themselves in the application folder. The second works on archives of
 * the program itself, which unpack in the work folder and leave a pending copy in the own folder.
 */
#include <gtest/gtest.h>

#include "support/ExpanderSandbox.h"
#include "support/TestZip.h"
#include "archive/ZipReader.h"
#include "loader/EAppExceptionU.h"
#include "platform/PathRules.h"

namespace {

using expandertest::Listed;
using expandertest::LocalTime;
using expandertest::WriteTime;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;
using Names = std::vector<std::string>;

// The text ends in a blank line because the archive's full path follows it in the message; the
// tests append that path before they compare.
const std::string kText6006 =
    "ZIPファイルの展開に失敗しました。\r\nシステムを終了後、再度起動してください。\r\n\r\n";
// Belongs to the case where the archive could not be deleted either: it asks the user to delete
// the file whose path follows and then to start again.
const std::string kText6008 =
    "ZIPファイルの展開に失敗しました。\r\n次のファイルを削除後、システムを再度起動してください。\r\n\r\n";

// Fixture for archives of the file list. The two Expect helpers build on ExpandData, so a failure
// is seen through the same call as a success.
class ZipExpander : public expandertest::Sandbox {
protected:
  // Puts the archive into the application folder as data.zip and expands it.
  void ExpandData(const std::string &bytes) {
    testenv::WriteFile(App() / "data.zip", bytes);
    // The configuration lists this one archive, so index 0 below is its entry.
    auto &config = Config({{"data.zip"}});
    Expander(config)->UnZipFile(config.FileList()[0]);
  }

  // Expands and expects the error with its code and text.
  void ExpectFailure(const std::string &bytes, int32_t code = 6006) {
    // An exception of another type is not caught here and fails the test through GoogleTest, so
    // only EAppException counts as the expected error.
    try {
      ExpandData(bytes);
      ADD_FAILURE() << "no error";
    } catch (const EAppException &err) {
      EXPECT_EQ(err.ErrorCode(), code);
      // A code other than 6006 is compared with the 6008 text, so a third code would need its own
      // text here.
      EXPECT_EQ(err.Message(), (code == 6006 ? kText6006 : kText6008) + S(App() / "data.zip"));
    }
  }
  // For each name: an archive of "first.txt" and an entry of that name fails
  // with 6006, and only the entry before it stands (the attempts wrote it).
  void ExpectEachBadNameFailsAfterTheFirstEntry(const std::vector<const char *> &names) {
    for (const char *name : names) {
      // Removing the root takes the folders own and work away too, and only app is made again.
      // That is why the expected tree below starts and ends with app.
      std::filesystem::remove_all(Temp / "root");
      std::filesystem::create_directories(App());
      testzip::Entry first;
      first.Name = "first.txt";
      first.Data = "1";
      testzip::Entry bad;
      bad.Name = name;
      bad.Data = "bad";
      ExpectFailure(testzip::Make({first, bad}));
      // data.zip is missing from the tree because an archive that keeps failing is deleted. The
      // names cover the whole root, so a file that escaped from app would show up here as well.
      EXPECT_EQ(Tree(), (Names{"app", "app/first.txt"})) << name;
    }
  }
};

TEST_F(ZipExpander, ExpandsAToolArchiveWithItsTimesAndProgress) {
  // This archive comes from a real archiver, so its layout does not depend on the test's own ZIP
  // builder.
  std::filesystem::copy_file(testenv::Fixture("archive/infozip.zip"), App() / "data.zip");
  auto &config = Config({{"data.zip"}});
  Expander(config)->UnZipFile(config.FileList()[0]);

  EXPECT_EQ(testenv::ReadFile(App() / "a" / "b.txt"), "b in a\n");
  EXPECT_EQ(testenv::ReadFile(App() / "top.txt"), "hello from the top\n");
  EXPECT_EQ(testenv::ReadFile(App() / "empty.txt"), "");
  EXPECT_EQ(testenv::ReadFile(App() / "data.bin"), testzip::FixtureDataBin());
  EXPECT_EQ(testenv::ReadFile(App() / Utf8Path("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt")),
            "\xe3\x81\xab\xe3\x81\xbb\xe3\x82\x93\xe3\x81\x94\n");
  EXPECT_TRUE(std::filesystem::exists(App() / "data.zip")); // archives of the file list stay
  // The first entry is the folder a/: no progress for it.
  EXPECT_EQ(Progress, (Pairs{{7, 2}, {7, 3}, {7, 4}, {7, 5}, {7, 6}, {7, 7}}));
  // The file takes the time recorded in the archive, not the time of the expansion.
  EXPECT_EQ(WriteTime(App() / "top.txt"), LocalTime(2021, 3, 4, 12, 34, 56));
  EXPECT_TRUE(Pauses.empty()); // an archive that expands at once waits for nothing
  // Data are staged under a name with ".~part" in it; no such name may be left after success.
  for (const auto &name : Tree()) EXPECT_EQ(name.find(".~part"), std::string::npos) << name;
}

// Entries of every size read from the archive file, small and larger than
// the reader's blocks, stored and deflated, with and without a descriptor,
// one after the other.
TEST_F(ZipExpander, EntriesOfEverySizeAndMethodExpandWhole) {
  std::string noise(300 * 1024, '\0');
  uint32_t x = 12345;
  // A generator with a fixed seed gives the same bytes on each run. The shift by 24 keeps the top
  // 8 of 32 bits, as the low bits of such a generator repeat after short periods, which deflate
  // could exploit.
  for (char &c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  std::string text;
  while (text.size() < 1024 * 1024) text += "line " + std::to_string(text.size()) + " of a long text\n";
  // Method 8 is deflate and 0 is stored. With descriptor set, sizes and CRC follow the data
  // instead of standing in the local header.
  const auto entry = [](std::string name, std::string data, uint16_t method = 8, bool descriptor = false) {
    testzip::Entry e;
    e.Name = std::move(name);
    e.Data = std::move(data);
    e.Method = method;
    e.Descriptor = descriptor;
    return e;
  };
  // Tiny and large entries alternate, so a reader that loses its place in the file after one entry
  // spoils the next. The streamed entry holds 307200 - 1000 = 306200 bytes.
  const std::vector<testzip::Entry> entries = {
      entry("empty.bin", ""),           entry("one.bin", "1"),
      entry("stored-one.bin", "s", 0),  entry("noise.bin", noise),
      entry("text.txt", text),          entry("stored-noise.bin", noise, 0),
      entry("streamed.bin", noise.substr(1000), 8, true), entry("last.txt", "the end\n"),
  };
  ExpandData(testzip::Make(entries));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing a megabyte of data; the entry's
  // name is enough to find it.
  for (const auto &e : entries) EXPECT_TRUE(testenv::ReadFile(App() / e.Name) == e.Data) << e.Name;
}

TEST_F(ZipExpander, FoldersAndProgressFollowTheEntries) {
  testzip::Entry folder;
  folder.Name = "a/";
  testzip::Entry file;
  file.Name = "a/b.txt";
  file.Data = "b";
  testzip::Entry backslash;
  backslash.Name = "c\\d.txt"; // a separator on every target
  backslash.Data = "d";
  struct Case {
    const char *what;
    std::vector<testzip::Entry> entries;
    Pairs progress;
    Names tree;
  };
  // A progress pair is the number of entries in the archive and the position of the current one. A
  // folder entry counts in both but reports nothing itself, so a folder followed by a file gives
  // only {2, 2}, and a folder alone gives no pair.
  const Case cases[] = {
      {"file with slash", {file}, {{1, 1}}, {"app/a", "app/a/b.txt", "app/data.zip"}},
      {"folder entry then file", {folder, file}, {{2, 2}}, {"app/a", "app/a/b.txt", "app/data.zip"}},
      {"folder entry only", {folder}, {}, {"app/a", "app/data.zip"}},
      {"backslash", {backslash}, {{1, 1}}, {"app/c", "app/c/d.txt", "app/data.zip"}},
      {"empty archive", {}, {}, {"app/data.zip"}},
  };
  for (const Case &c : cases) {
    std::filesystem::remove_all(App());
    std::filesystem::create_directories(App());
    // The sandbox keeps appending to Progress, so pairs of the case before would otherwise be
    // compared again.
    Progress.clear();
    ExpandData(testzip::Make(c.entries));
    EXPECT_EQ(Progress, c.progress) << c.what;
    Names tree;
    // Keeps what lies below app and drops app, own and work themselves, which are no result of the
    // expansion.
    for (const auto &name : Tree())
      if (name.rfind("app/", 0) == 0) tree.push_back(name);
    EXPECT_EQ(tree, c.tree) << c.what;
  }
}

TEST_F(ZipExpander, DosTimeIsLocalTime) {
  testzip::Entry e;
  e.Name = "t.txt";
  e.Data = "t";
  // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below: 44
  // is 2024, 7 is July.
  e.DosDate = (44 << 9) | (7 << 5) | 15; // 2024-07-15, summer time where there is one
  // Seconds are stored in steps of two, so 28 means 56.
  e.DosTime = (12 << 11) | (34 << 5) | 28;
  testzip::Entry bad = e;
  bad.Name = "bad-time.txt";
  // The packed word reads as month 13, day 8, so the month alone makes it no date.
  bad.DosDate = (44 << 9) | (13 << 5) | 40; // month 13: ignored, the file is still written
  ExpandData(testzip::Make({e, bad}));
  EXPECT_EQ(WriteTime(App() / "t.txt"), LocalTime(2024, 7, 15, 12, 34, 56));
  EXPECT_EQ(testenv::ReadFile(App() / "bad-time.txt"), "t");
}

// The first try comes at once; after it fails, the three attempts follow
// (50 ms, then 200 ms apart), and the archive is deleted.
TEST_F(ZipExpander, FailingArchiveIsTriedThreeTimesThenDeleted) {
  ExpectFailure("this is no zip archive");
  EXPECT_EQ(Pauses, (std::vector<unsigned>{50, 200, 200}));
  EXPECT_FALSE(std::filesystem::exists(App() / "data.zip"));
  // Only the three pauses before the attempts are recorded, so the one removal succeeded without
  // waiting.
  EXPECT_EQ(Probe.removes, 1);
}

TEST_F(ZipExpander, MissingArchiveEndsIn6006) {
  auto &config = Config({{"missing.zip"}});
  try {
    // Goes through UnzipFiles, so the error of a single archive has to come out of the loop over
    // the list unchanged.
    Expander(config)->UnzipFiles();
    ADD_FAILURE() << "no error";
  } catch (const EAppException &err) {
    EXPECT_EQ(err.ErrorCode(), 6006);
    EXPECT_EQ(err.Message(), kText6006 + S(App() / "missing.zip"));
  }
  // There is no file to delete, so no removal is tried and the code stays 6006 instead of turning
  // into 6008.
  EXPECT_EQ(Probe.removes, 0);
}

TEST_F(ZipExpander, ArchiveThatCannotBeDeletedEndsIn6008) {
  // More failures than the expander has tries, so each of its 102 removals fails.
  Probe.failRemoves = 1000;
  // The bytes start with the signature of an end record but are 12 bytes long, while the record
  // alone takes 22.
  ExpectFailure("PK\x05\x06 damaged", 6008);
  EXPECT_EQ(Probe.removes, 102); // the first try and 101 after pauses
  EXPECT_TRUE(std::filesystem::exists(App() / "data.zip"));
}

TEST_F(ZipExpander, NamesOutsideTheTargetFolderFailAndWriteNothingThere) {
  // The names climb with "..", start at a root or a drive, or hold characters Windows forbids.
  // "a/../b.txt" would still land inside the folder and fails all the same: a ".." part is
  // refused, not resolved.
  ExpectEachBadNameFailsAfterTheFirstEntry({"../x.txt", "..\\x.txt", "a/../../x.txt", "a/../b.txt", "/x.txt",
                                            "\\x.txt", "C:\\x.txt", "C:x.txt", "bad\x01name.txt", "bad|name.txt",
                                            "bad<name>.txt"});
}

TEST_F(ZipExpander, AnEntryThatFailsItsCheckLeavesTheOldFileAndNoStagedCopy) {
  testenv::WriteFile(App() / "keep.txt", "old");
  // Close to the name of a staged copy but without the "~", so cleaning up must not touch it.
  testenv::WriteFile(App() / "keep.txt.part", "the user's own");
  testzip::Entry e;
  e.Name = "keep.txt";
  e.Data = testzip::FixtureDataBin();
  // A wrong CRC shows only after the last byte of the entry is read. Writing straight into
  // keep.txt would have destroyed the old content by then.
  e.RecordedCrc = 1;
  ExpectFailure(testzip::Make({e}));
  EXPECT_EQ(testenv::ReadFile(App() / "keep.txt"), "old");
  EXPECT_EQ(testenv::ReadFile(App() / "keep.txt.part"), "the user's own");
  // Neither a staged copy nor data.zip is left; the archive went after its last attempt.
  EXPECT_EQ(Tree(), (Names{"app", "app/keep.txt", "app/keep.txt.part", "own", "work"}));
}

TEST_F(ZipExpander, AnEntryReplacesTheOldFileWholeAndAStaleStagedCopyGoes) {
  // The old file is far longer than the new 3 bytes, so writing over it without cutting it would
  // leave a tail of "o".
  testenv::WriteFile(App() / "keep.txt", std::string(100000, 'o'));
  // A staged copy is named after its target, then ".~part" and eight hex digits.
  testenv::WriteFile(App() / "keep.txt.~part0a1b2c3d", "left by a killed run");
  std::filesystem::create_directories(App() / "sub");
  // The archive has no gone.dll, so looking only for leftovers of its own entries would miss this
  // one.
  testenv::WriteFile(App() / "sub" / "gone.dll.~partffffffff", "left by a killed run, of an entry no longer there");
  ExpandData(testzip::MakeFiles({{"keep.txt", "new"}, {"sub/other.txt", "o"}}));
  EXPECT_EQ(testenv::ReadFile(App() / "keep.txt"), "new");
  EXPECT_EQ(Tree(), (Names{"app", "app/data.zip", "app/keep.txt", "app/sub", "app/sub/other.txt", "own", "work"}));
}

TEST_F(ZipExpander, FilesThatLookLikeOldWorkFilesAreTheArchivesOrTheUsers) {
  // The archive brings "data" and "data.part"; the user keeps "X.part" beside
  // the expanded "X", and the archive even holds a name that looks like a
  // staged copy of ours.
  testenv::WriteFile(App() / "X.part", "the user's own X.part");
  testenv::WriteFile(App() / "X.tmp", "the user's own X.tmp");
  // "y.~part12345678" comes before "y", so clearing old staged copies of y at that point would
  // delete a file the archive has just delivered.
  ExpandData(testzip::MakeFiles({{"data", "data itself"},
                                 {"data.part", "a file of the archive"},
                                 {"X", "expanded X"},
                                 {"y.~part12345678", "looks like ours, is the archive's"},
                                 {"y", "y"}}));
  EXPECT_EQ(testenv::ReadFile(App() / "data"), "data itself");
  EXPECT_EQ(testenv::ReadFile(App() / "data.part"), "a file of the archive");
  EXPECT_EQ(testenv::ReadFile(App() / "X"), "expanded X");
  EXPECT_EQ(testenv::ReadFile(App() / "X.part"), "the user's own X.part");
  EXPECT_EQ(testenv::ReadFile(App() / "X.tmp"), "the user's own X.tmp");
  EXPECT_EQ(testenv::ReadFile(App() / "y.~part12345678"), "looks like ours, is the archive's");
  EXPECT_EQ(Tree(), (Names{"app", "app/X", "app/X.part", "app/X.tmp", "app/data", "app/data.part", "app/data.zip",
                           "app/y", "app/y.~part12345678", "own", "work"}));
  // Expanded again: the same, nothing left beside.
  auto &config = Config({{"data.zip"}});
  // This time the lookalike is on disk before the run starts, just as a real leftover would be,
  // and it must still be there at the end.
  Expander(config)->UnZipFile(config.FileList()[0]);
  EXPECT_EQ(Tree(), (Names{"app", "app/X", "app/X.part", "app/X.tmp", "app/data", "app/data.part", "app/data.zip",
                           "app/y", "app/y.~part12345678", "own", "work"}));
}

TEST_F(ZipExpander, BadArchivesFailWithoutWritingTheirEntry) {
  testzip::Entry bomb;
  bomb.Name = "bomb.bin";
  // 32 MiB of zeros deflate to very little; the header admits to only 4096 bytes.
  bomb.Data = std::string(32 << 20, '\0');
  bomb.RecordedSize = 4096;
  testzip::Entry method;
  method.Name = "method.bin";
  method.Method = 0;
  method.Data = "data";
  // The data are plain stored bytes, so the method number is the only thing wrong with this entry.
  method.RecordedMethod = 14;
  std::string truncated = testzip::MakeFiles({{"cut.txt", testzip::FixtureDataBin()}});
  // A ZIP file keeps its directory and end record at the end, so cutting off the second half
  // removes the means to list the entries.
  truncated.resize(truncated.size() / 2);
  const std::pair<const char *, std::string> cases[] = {
      {"bomb", testzip::Make({bomb})},
      {"unsupported method", testzip::Make({method})},
      {"truncated", truncated},
  };
  for (const auto &[what, bytes] : cases) {
    std::filesystem::remove_all(App());
    std::filesystem::create_directories(App());
    ExpectFailure(bytes);
    // The tree shows no target file, no staged copy and no archive, while own and work stay
    // because only app was reset.
    EXPECT_EQ(Tree(), (Names{"app", "own", "work"})) << what;
  }
}

TEST_F(ZipExpander, NamesThatAreNotUtf8ComeOutAsUtf8DecodingMakesThem) {
  const std::string shiftJis = "\x93\xfa\x96\x7b.txt"; // 日本 in code page 932
  ExpandData(testzip::MakeFiles({{shiftJis, "sjis"}}));
  // The expected name is computed by the same round trip through UTF-16, so the test does not fix
  // which replacement characters appear.
  const std::string decoded = Utf16ToUtf8(Utf8ToUtf16(shiftJis));
  // If the round trip changed nothing, the name would have been valid UTF-8 and the test would
  // prove nothing.
  ASSERT_NE(decoded, shiftJis);
  EXPECT_EQ(testenv::ReadFile(App() / Utf8Path(decoded)), "sjis");
}

// One published archive serves both targets: a name Windows cannot store
// fails the same way on Linux, which could store it.
TEST_F(ZipExpander, NamesWindowsCannotStoreFailOnEveryTarget) {
  // Device names are refused in either case, with an extension and as a part of a path, and so are
  // parts ending in a dot or a space. For "sub/COM1.log" no folder sub may appear, so the whole
  // path has to be judged before a folder is made.
  ExpectEachBadNameFailsAfterTheFirstEntry({"a:b.txt", "x*.txt", "q?.txt", "dir:x/y.txt", "CON", "nul.txt",
                                            "sub/COM1.log", "lpt9", "trailing.", "trailing ", "sub./x.txt", "aux/"});
}

TEST_F(ZipExpander, UnzipFilesExpandsEveryArchiveOfTheListInOrder) {
  std::filesystem::remove_all(App()); // created by UnzipFiles
  std::filesystem::create_directories(App() / "sub");
  testenv::WriteFile(App() / "one.zip", testzip::MakeFiles({{"one.txt", "1"}, {"same.txt", "from one"}}));
  testenv::WriteFile(App() / "sub" / "two.zip", testzip::MakeFiles({{"two.txt", "2"}}));
  testenv::WriteFile(App() / "three.zip", testzip::MakeFiles({{"three.txt", "3"}, {"same.txt", "from three"}}));
  testenv::WriteFile(App() / "plain.zip", testzip::MakeFiles({{"plain.txt", "p"}}));
  // The false switches expansion off for plain.zip. three.zip stands last and shares same.txt with
  // one.zip, so its content shows which archive was expanded later.
  auto &config = Config({{"one.zip"}, {"sub\\two.zip"}, {"plain.zip", false}, {"three.zip"}});
  Expander(config)->UnzipFiles();
  EXPECT_EQ(testenv::ReadFile(App() / "one.txt"), "1");
  // The archive lies in sub, and so does its file: the target is the folder of the archive, not
  // app.
  EXPECT_EQ(testenv::ReadFile(App() / "sub" / "two.txt"), "2");
  EXPECT_EQ(testenv::ReadFile(App() / "same.txt"), "from three");
  EXPECT_FALSE(std::filesystem::exists(App() / "plain.txt"));
  // Counting starts again with each archive: two entries, then one, then two, and nothing for
  // plain.zip.
  EXPECT_EQ(Progress, (Pairs{{2, 1}, {2, 2}, {1, 1}, {2, 1}, {2, 2}}));
  EXPECT_TRUE(Pauses.empty());
}

TEST_F(ZipExpander, UnzipFilesCreatesAMissingApplicationFolder) {
  std::filesystem::remove_all(App());
  // With an empty list no archive could create the folder on the way, so UnzipFiles has to do it
  // itself.
  auto &config = Config({});
  Expander(config)->UnzipFiles();
  EXPECT_TRUE(std::filesystem::is_directory(App()));
}

TEST_F(ZipExpander, UnZipFileOfAnEntryWithoutUnzipModeDoesNothing) {
  testenv::WriteFile(App() / "data.zip", testzip::MakeFiles({{"x.txt", "x"}}));
  auto &config = Config({{"data.zip", false}});
  // Called directly, past the loop of UnzipFiles, so the mode must be checked in UnZipFile too.
  Expander(config)->UnZipFile(config.FileList()[0]);
  EXPECT_FALSE(std::filesystem::exists(App() / "x.txt"));
  EXPECT_TRUE(Pauses.empty());
}

// Fixture for archives that bring a new version of the program, given as the second list of the
// configuration.
class SelfUpdate : public expandertest::Sandbox {
protected:
  // Appends the target's program suffix, so the same test looks for Haulkit.exe on Windows and
  // Haulkit on Linux.
  std::string Program(const std::string &stem) const { return stem + platform::ProgramFileSuffix(); }
};

TEST_F(SelfUpdate, StagesThePendingCopyWithTheArchiveTime) {
  testenv::WriteFile(Work() / "Haulkit.zip", testzip::MakeFiles({{Program("Haulkit"), "new program"}}));
  const auto archiveTime = LocalTime(2023, 5, 6, 7, 8, 10);
  // Set after the archive is written, because writing would change the time again. The pending
  // copy must carry this time, not the one recorded for the entry.
  ASSERT_EQ(platform::SetFileLastWriteTime(S(Work() / "Haulkit.zip"), archiveTime), 0u);
  // Absent.zip has no file on disk and must be passed over without an error, unlike a missing
  // archive of the file list.
  auto &config = Config({}, {{"Haulkit.zip"}, {"Absent.zip"}});
  Expander(config)->UnzipSelfFiles();
  EXPECT_EQ(testenv::ReadFile(Own() / Program("Haulkit__")), "new program");
  EXPECT_EQ(WriteTime(Own() / Program("Haulkit__")), archiveTime);
  EXPECT_FALSE(std::filesystem::exists(Work() / "Haulkit.zip"));
  // The program is unpacked in the work folder first, and neither it nor the archive may stay
  // there once the pending copy stands.
  EXPECT_FALSE(std::filesystem::exists(Work() / Program("Haulkit")));
  EXPECT_EQ(Progress, (Pairs{{1, 1}}));
}

// The document names the archives as on Windows; on Linux the same entry
// stages the pending copy of the installed program, whatever the case.
TEST_F(SelfUpdate, OneArchiveServesBothTargets) {
  // The installed name is in lower case while the archive says Haulkit; on Linux the pending copy
  // follows the installed one and becomes haulkit__.
  testenv::WriteFile(Own() / Program("haulkit"), "installed");
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string staged;
  };
  // With both builds in one archive, each target has to pick its own; with only the .exe, Linux
  // takes that.
  const Case cases[] = {
      {{{"Haulkit.exe", "windows build"}}, "windows build"},
      {{{"HAULKIT.EXE", "upper case"}}, "upper case"},
      {{{"Haulkit.exe", "windows build"}, {"haulkit", "linux build"}},
       testsupport::Expect("windows build", "linux build")},
  };
  for (const Case &c : cases) {
    // Written anew for each case, since a successful run deletes it.
    testenv::WriteFile(Work() / "Haulkit.zip", testzip::MakeFiles(c.files));
    auto &config = Config({}, {{"Haulkit.zip"}});
    Expander(config)->UnzipSelfFiles();
    const auto pending = Own() / testsupport::Expect("Haulkit__.exe", "haulkit__");
    EXPECT_EQ(testenv::ReadFile(pending), c.staged) << c.files[0].first;
    EXPECT_FALSE(std::filesystem::exists(Work() / "Haulkit.zip"));
    // Without this, the next case could pass on the copy staged by the one before.
    std::filesystem::remove(pending);
  }
}

TEST_F(SelfUpdate, AnArchiveWithoutItsProgramRaisesFileNotFound) {
  testenv::WriteFile(Work() / "Haulkit.zip", testzip::MakeFiles({{"readme.txt", "r"}}));
  auto &config = Config({}, {{"Haulkit.zip"}});
  try {
    Expander(config)->UnzipSelfFiles();
    ADD_FAILURE() << "no error";
  } catch (const EOSError &err) {
    // Code 2 means "file not found" on Windows and on Linux alike.
    EXPECT_EQ(err.ErrorCode(), 2u);
    // The message names the program file that was looked for.
    EXPECT_EQ(err.Message().rfind(PathUtf8(Work() / testsupport::Expect("Haulkit.exe", "Haulkit")) + ": ", 0), 0u)
        << err.Message();
  }
  // After the error the archive and what was unpacked from it stay in place.
  EXPECT_TRUE(std::filesystem::exists(Work() / "Haulkit.zip"));
  EXPECT_TRUE(std::filesystem::exists(Work() / "readme.txt"));
}

TEST_F(SelfUpdate, EntriesWithoutUnzipModeAreLeftAlone) {
  testenv::WriteFile(Work() / "Haulkit.zip", testzip::MakeFiles({{Program("Haulkit"), "p"}}));
  auto &config = Config({}, {{"Haulkit.zip", false}});
  Expander(config)->UnzipSelfFiles();
  EXPECT_TRUE(std::filesystem::exists(Work() / "Haulkit.zip"));
  EXPECT_EQ(Tree(), (Names{"app", "own", "work", "work/Haulkit.zip"}));
}

TEST_F(ZipExpander, ExtractEntryTakesOneNamedEntryWithoutItsFolders) {
  testenv::WriteFile(App() / "data.zip",
                     testzip::MakeFiles({{"a.txt", "a"}, {"data.VER", "[INFO]\nVersion=1\n"}, {"sub/x.VER", "x"}}));
  const std::string archive = S(App() / "data.zip");
  // Needs no configuration: archive, entry name and target folder are passed in.
  TZipExpander::ExtractEntry(archive, "data.VER", S(Work()));
  // The backslash finds the entry sub/x.VER, and only the last part of its name is used below the
  // target folder.
  TZipExpander::ExtractEntry(archive, "sub\\x.VER", S(Work()));
  EXPECT_EQ(testenv::ReadFile(Work() / "data.VER"), "[INFO]\nVersion=1\n");
  EXPECT_EQ(testenv::ReadFile(Work() / "x.VER"), "x");
  EXPECT_FALSE(std::filesystem::exists(Work() / "sub"));
  EXPECT_FALSE(std::filesystem::exists(Work() / "a.txt"));
  // A name that is not in the archive is an error, so a caller cannot take a missing entry for an
  // extracted one.
  EXPECT_THROW(TZipExpander::ExtractEntry(archive, "none.VER", S(Work())), EZipError);
}

} // namespace
