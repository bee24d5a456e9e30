// TssIniFile over real files: reads, writes, the placement of new keys, the
// erasure of sections, the write-back and its failures, the ANSI code page.
#include "common/ssIniFil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/IniWriteBack.h"
#include "common/ssSysInf.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "support/TestEnv.h"
#include "support/WaitProbe.h"

namespace fs = std::filesystem;

namespace {

// Source literals are UTF-8 while the file on disk holds ANSI bytes, so expected file contents go
// through this; text passed to and from TssIniFile stays UTF-8.
std::string Ansi(const std::string &utf8) { return platform::Utf8ToAnsi(utf8); }

// Each test gets its own fixture object and so its own empty folder. Many tests put the TssIniFile
// in an inner block: leaving the block destroys it, which writes pending changes, and only then
// does Read() see them.
class IniFileTest : public ::testing::Test {
protected:
  std::string Path(const std::string &name = "App.ini") const { return PathUtf8(Dir / name); }
  void Write(const std::string &bytes, const std::string &name = "App.ini") { testenv::WriteFile(Dir / name, bytes); }
  std::string Read(const std::string &name = "App.ini") const { return testenv::ReadFile(Dir / name); }
  // The order of a directory iterator is unspecified, so the names are sorted before they are
  // compared with a fixed list.
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Dir.Path())) names.push_back(PathUtf8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
  }

  testenv::TempDir Dir;
};

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  {
    // The first object works on a file that does not exist yet. Reading it gives the default
    // instead of an error.
    TssIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("INFO", "Version", "2000年01月版"), "2000年01月版");
  }
  EXPECT_FALSE(fs::exists(Dir / "App.ini")); // reading creates nothing
  Write("[INFO]\r\nVersion=\r\nOther=1\r\n");
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("INFO", "Version", "default"), ""); // present but empty
  EXPECT_EQ(ini.ReadString("INFO", "Missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("NONE", "Other", "default"), "default");
  // Section and key are found although both are spelled in another case than in the file.
  EXPECT_EQ(ini.ReadString("info", "OTHER", ""), "1");
}

TEST_F(IniFileTest, BlanksAndCaseDoNotMatterAndAWriteNormalisesTheFile) {
  Write(Ansi("[ Info ]\r\n  version = 2019年04月版  \r\n"));
  {
    TssIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("INFO", "VERSION", ""), "2019年04月版");
    // The blanks around " info " are dropped and the case ignored, so this finds the existing
    // section instead of adding a second one.
    ini.WriteString(" info ", "other", " x ");
  }
  // A write lays out the whole file again. Blanks inside the brackets, before the key and around
  // "=" are gone, but names keep the spelling of the file: "Info" and "version", not those used by
  // the caller.
  EXPECT_EQ(Read(), Ansi("[Info]\r\nversion=2019年04月版\r\nother=x\r\n"));
}

TEST_F(IniFileTest, OnePairOfQuotesIsStrippedOnRead) {
  // Quotes go only when the first and last characters are the same kind and are two separate
  // characters. So a lone quote stays, two quotes give an empty string, and "'x'" in double quotes
  // loses just the outer pair. Blanks inside the quotes survive, unlike those around an unquoted
  // value.
  const std::pair<const char *, const char *> cases[] = {
      {"\"x\"", "x"}, {"'x'", "x"}, {"\"'x'\"", "'x'"}, {"'\"x\"'", "\"x\""}, {"\"", "\""},
      {"\"\"", ""},   {"''", ""},   {"\"x'", "\"x'"},   {"x\"", "x\""},     {"\" spaced \"", " spaced "},
  };
  std::string text = "[Q]\r\n";
  // Every case gets its own key, k0 to k9, so one file and one object serve the whole table.
  for (size_t i = 0; i < std::size(cases); ++i) text += "k" + std::to_string(i) + "=" + cases[i].first + "\r\n";
  Write(text);
  TssIniFile ini(Path());
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(ini.ReadString("Q", "k" + std::to_string(i), "?"), cases[i].second) << cases[i].first;
}

// One write of the value "v": the complete file before it, the section and key addressed, and the
// complete file expected after it. Comparing whole files also catches blank lines that were lost
// or moved.
struct Placement {
  const char *name;
  const char *before;
  const char *section;
  const char *key;
  const char *after;
};

TEST_F(IniFileTest, NewKeysGoBeforeTheBlankLinesThatEndASection) {
  // A new key follows the last line of its section that is not blank, and a comment counts as such
  // a line. With "a=1", two blank lines and then "[B]", the key "n" lands directly under "a=1" and
  // both blank lines still separate it from "[B]". Blank lines between keys are collected at the
  // end of the section, even when the write only changes an existing key.
  const Placement cases[] = {
      {"new key before two blank lines", "[A]\r\na=1\r\n\r\n\r\n[B]\r\n", "A", "n", "[A]\r\na=1\r\nn=v\r\n\r\n\r\n[B]\r\n"},
      {"an existing key moves the blank lines after the last key", "[A]\r\na=1\r\n\r\nb=2\r\n", "A", "a",
       "[A]\r\na=v\r\nb=2\r\n\r\n"},
      {"a comment counts as text", "[A]\r\n;c\r\n\r\n", "A", "n", "[A]\r\n;c\r\nn=v\r\n\r\n"},
      {"a section of blank lines only", "[A]\r\n\r\n\r\n", "A", "n", "[A]\r\nn=v\r\n\r\n\r\n"},
      {"a missing section goes at the end", "[A]\r\na=1\r\n\r\n", "Z", "z", "[A]\r\na=1\r\n\r\n[Z]\r\nz=v\r\n"},
      {"the first of two sections of one name", "[A]\r\na=1\r\n[a]\r\na=2\r\n", "A", "a", "[A]\r\na=v\r\n[a]\r\na=2\r\n"},
      {"an empty section name goes at the head", "[A]\r\na=1\r\n", "", "top", "top=v\r\n[A]\r\na=1\r\n"},
  };
  for (const Placement &c : cases) {
    // Names the table row in the failure output, since all rows share the same expectation line.
    SCOPED_TRACE(c.name);
    Write(c.before);
    {
      TssIniFile ini(Path());
      ini.WriteString(c.section, c.key, "v");
    }
    EXPECT_EQ(Read(), c.after);
  }
}

TEST_F(IniFileTest, WritingTheValueAKeyHasStillRewritesTheFile) {
  Write("[A]\na=1\n");
  {
    TssIniFile ini(Path());
    ini.WriteString("A", "a", "1");
  }
  // The value is the same before and after, so the changed line endings are the evidence: LF
  // became CRLF, which shows that the file was written again.
  EXPECT_EQ(Read(), "[A]\r\na=1\r\n");
  // Without a write nothing is written.
  Write("[A]\na=1\n");
  {
    TssIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("A", "a", ""), "1");
  }
  // The bare LF endings are still there, so an object that was only read from leaves the file
  // untouched when it is destroyed.
  EXPECT_EQ(Read(), "[A]\na=1\n");
}

TEST_F(IniFileTest, LfOnlyAndAnUnterminatedLastLineReadAsCrLf) {
  Write("[A]\nk=1\n[B]\nk=2");
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("B", "k", ""), "2");
  ini.WriteString("B", "j", "3");
  // UpdateFile writes at once, so the result can be read while the object is still alive. The last
  // line "k=2" gets the ending it lacked before "j=3" follows.
  ini.UpdateFile();
  EXPECT_EQ(Read(), "[A]\r\nk=1\r\n[B]\r\nk=2\r\nj=3\r\n");
}

TEST_F(IniFileTest, ByteOrderMarkHidesTheFirstHeaderAndStaysOnWriteBack) {
  const std::string bom = "\xEF\xBB\xBF";
  Write(bom + "[INFO]\r\nVersion=1\r\n");
  {
    TssIniFile ini(Path());
    // With the three mark bytes in front, the first line does not start with "[" and is no header.
    // "Version=1" therefore belongs to no named section and the default comes back.
    EXPECT_EQ(ini.ReadString("INFO", "Version", "default"), "default");
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    EXPECT_TRUE(sections.empty());
    ini.WriteString("INFO", "Version", "2");
  }
  // The write found no section INFO and added one at the end, leaving the marked line as it was.
  // The file now shows two INFO headers, of which only the second is recognised, hence the "2"
  // read below.
  EXPECT_EQ(Read(), bom + "[INFO]\r\nVersion=1\r\n[INFO]\r\nVersion=2\r\n");
  TssIniFile again(Path());
  EXPECT_EQ(again.ReadString("INFO", "Version", ""), "2");
}

TEST_F(IniFileTest, BinaryGarbageAndLongLinesLoseNoLineOnWriteBack) {
  std::string garbage = "[G]\r\n";
  for (int i = 0; i < 64; ++i) {
    std::string line;
    // The remainder lies between 0 and 0x7E, so the bytes run from 0x80 to 0xFE. None of them can
    // be a line ending, a bracket or an equals sign, which keeps the number of lines fixed.
    for (int j = 0; j < 40; ++j) line.push_back(static_cast<char>(0x80 + ((i * 7 + j * 13) % 0x7F)));
    // Every third line, starting with the first, has the form name=value. The others have no
    // equals sign and must survive as plain lines.
    garbage += line + (i % 3 == 0 ? "=" + line : "") + "\r\n";
  }
  // The last line has 400001 bytes and no ending, so the expected result below adds a CRLF after
  // it before the new section starts.
  garbage += std::string(200000, 'L') + "=" + std::string(200000, 'V');
  Write(garbage);
  {
    TssIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("G", std::string(200000, 'L'), ""), std::string(200000, 'V'));
    ini.WriteString("New", "k", "v");
  }
  EXPECT_EQ(Read(), garbage + "\r\n[New]\r\nk=v\r\n");
}

TEST_F(IniFileTest, HeaderWithNothingBetweenItsBracketsIsKeptAsALine) {
  Write("[A]\r\na=1\r\n[]\r\nb=2\r\n[ ]\r\n");
  {
    TssIniFile ini(Path());
    EXPECT_EQ(ini.ReadString("A", "b", ""), "2"); // the header opens no section
    std::vector<std::string> sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, std::vector<std::string>{"A"});
    ini.WriteString("A", "c", "3");
  }
  // "[]" and "[ ]" are ordinary lines of section A. That is why "b" is found in A, and why the new
  // key goes below "[ ]", the last line of the section that is not blank.
  EXPECT_EQ(Read(), "[A]\r\na=1\r\n[]\r\nb=2\r\n[ ]\r\nc=3\r\n");
}

TEST_F(IniFileTest, EraseSectionMovesItsCommentsToTheSectionBefore) {
  Write("; file head\r\n[A]\r\na=1\r\n; about B\r\n[B]\r\n;b1\r\nb=2\r\n\r\n;b2\r\n[C]\r\nc=3\r\n");
  {
    TssIniFile ini(Path());
    ini.EraseSection("b");
  }
  // Keys and blank lines of B are gone while ";b1" and ";b2" now end section A. "; about B" stands
  // above the header, so it was part of A already and does not move.
  EXPECT_EQ(Read(), "; file head\r\n[A]\r\na=1\r\n; about B\r\n;b1\r\n;b2\r\n[C]\r\nc=3\r\n");

  // The first section of a file without leading lines: its comments move
  // into a new section without a name; without comments it simply goes.
  Write("[A]\r\n;a1\r\na=1\r\n[B]\r\nb=1\r\n");
  {
    TssIniFile ini(Path());
    ini.EraseSection("A");
  }
  EXPECT_EQ(Read(), ";a1\r\n[B]\r\nb=1\r\n");
  {
    TssIniFile ini(Path());
    ini.EraseSection("B");
  }
  // Section B holds no comment, so nothing is added to the unnamed lines before it, and ";a1"
  // stays where it was.
  EXPECT_EQ(Read(), ";a1\r\n");
  Write("[A]\r\na=1\r\n[B]\r\n");
  {
    TssIniFile ini(Path());
    ini.EraseSection("A");
    // Erasing a section that does not exist raises nothing and leaves the rest as it is.
    ini.EraseSection("missing");
  }
  EXPECT_EQ(Read(), "[B]\r\n");
}

TEST_F(IniFileTest, DeleteKeyKeepsTheEmptiedSection) {
  Write("[A]\r\na=1\r\n[B]\r\nb=2\r\n");
  {
    TssIniFile ini(Path());
    ini.DeleteKey("A", "a");
    ini.DeleteKey("A", "missing");
    // The key "b" exists, but in section B. Naming a missing section must not reach it, so "b=2"
    // stays.
    ini.DeleteKey("missing", "b");
  }
  EXPECT_EQ(Read(), "[A]\r\n[B]\r\nb=2\r\n");
}

TEST_F(IniFileTest, SectionListsAndExistenceTests) {
  // One file for all the questions: a key before the first header, a comment, an empty value, a
  // quoted value, an empty section and a second section whose name differs from the first in case
  // alone.
  Write("top=0\r\n[A]\r\n;c\r\na=1\r\nempty=\r\nq=\"quoted\"\r\n[B]\r\n[a]\r\nx=9\r\n");
  for (const bool oldStyle : {false, true}) {
    TssIniFile ini(Path(), oldStyle);
    // The old entry shows that the call replaces the contents of the list instead of adding to
    // them.
    std::vector<std::string> list{"stale"};
    ini.ReadSections(list);
    // Sections of the same name are listed separately, in file order. The calls below for "A" use
    // the first one, so "x" from the second does not turn up.
    EXPECT_EQ(list, (std::vector<std::string>{"A", "B", "a"}));
    ini.ReadSection("A", list);
    EXPECT_EQ(list, (std::vector<std::string>{"a", "empty", "q"}));
    ini.ReadSectionValues("A", list);
    // Keys with an empty value are left out here, though ReadSection lists them. The old style
    // strips the quotes; the other style hands the value over as it stands in the file.
    EXPECT_EQ(list, (std::vector<std::string>{"a=1", oldStyle ? "q=quoted" : "q=\"quoted\""}));
    ini.ReadSection("missing", list);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(ini.SectionExists(" b "));
    // "top=0" stands before every header, but those lines do not count as a section with an empty
    // name.
    EXPECT_FALSE(ini.SectionExists(""));
    EXPECT_FALSE(ini.SectionExists("C"));
    EXPECT_TRUE(ini.EntryExists("A", "EMPTY"));
    EXPECT_FALSE(ini.EntryExists("A", "c"));
    // EntryExists asks for the key, ValueExists for a value that is not empty. "empty=" passes the
    // first and fails the second.
    EXPECT_FALSE(ini.ValueExists("A", "empty"));
    EXPECT_TRUE(ini.ValueExists("A", "a"));
  }
}

TEST_F(IniFileTest, TextIsInTheAnsiCodePage) {
  {
    TssIniFile ini(Path());
    ini.WriteString("INFO", "Version", "2019年04月版");
  }
  EXPECT_EQ(Read(), "[INFO]\r\nVersion=" + Ansi("2019年04月版") + "\r\n");
  if (platform::AnsiCodePageName() == "932") {
    // Fixed bytes check the code page without relying on Ansi(). The literal is split after \x4e
    // because a hex escape takes in all hex digits that follow, and would swallow the "04".
    EXPECT_EQ(Read(), "[INFO]\r\nVersion=2019\x94\x4e" "04\x8c\x8e\x94\xc5\r\n");
  }
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("info", "version", ""), "2019年04月版");
}

TEST_F(IniFileTest, NamesMatchByTheLocaleRulesBeyondAscii) {
  // Full-width Latin and Greek letters: in the code page of Japanese Windows
  // and in UTF-8 alike.
  {
    TssIniFile ini(Path());
    ini.WriteString("ｉｎｆｏ", "αβγ", "1");
  }
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("ＩＮＦＯ", "ΑΒΓ", ""), "1");
  // Case is ignored among full-width letters, but full-width and plain ASCII letters remain
  // different names.
  EXPECT_EQ(ini.ReadString("INFO", "ΑΒΓ", ""), "");
}

TEST_F(IniFileTest, OldStyleNamesWithoutAFolderLieInTheWindowsFolder) {
  const TssSystemInfo info;
  // Only a bare name in the old style is moved. The new style keeps the bare name as given, and a
  // path with a folder stays unchanged in either style.
  EXPECT_EQ(TssIniFile("App.ini", true).FileName(), path::Join(info.WindowsDir(), "App.ini"));
  EXPECT_EQ(TssIniFile("App.ini", false).FileName(), "App.ini");
  EXPECT_EQ(TssIniFile(Path(), true).FileName(), Path());
}

TEST_F(IniFileTest, LockFileNameReplacesTheExtension) {
  const std::string sep(1, path::Separator());
  EXPECT_EQ(TssFileLock::GetLockFileName(Path("App.ini")), Path("App._@#"));
  EXPECT_EQ(TssFileLock::GetLockFileName(Path("App")), Path("App._@#"));
  // Just the part after the last dot is replaced, and a name without a dot gets the extension
  // appended. The dot in the folder "v1.2" below must not be taken for the start of an extension.
  EXPECT_EQ(TssFileLock::GetLockFileName(Path("a.b.ini")), Path("a.b._@#"));
  EXPECT_EQ(TssFileLock::GetLockFileName(Dir.Str() + sep + "v1.2" + sep + "App"),
            Dir.Str() + sep + "v1.2" + sep + "App._@#");
  if (testsupport::OnWindows()) {
    EXPECT_EQ(TssFileLock::GetLockFileName("C:\\Data\\App.ini"), "C:\\Data\\App._@#");
    EXPECT_EQ(TssFileLock::GetLockFileName("C:\\Data\\App"), "C:\\Data\\App._@#");
  }
}

TEST_F(IniFileTest, FileThatCannotBeOpenedRaisesItsErrorAndLosesNothing) {
  Write("[A]\r\na=1\r\nb=2\r\n");
  // Building the object does not read the file yet. The error therefore comes from the first read
  // below, when the file is already held.
  TssIniFile ini(Path());
  {
    platform::File holder;
    ASSERT_EQ(holder.Open(Path(), platform::File::Mode::ReadWrite, platform::File::Share::None), 0u);
    try {
      ini.ReadString("A", "a", "");
      ADD_FAILURE() << "no error";
    } catch (const EOSError &e) {
      EXPECT_EQ(platform::KindOf(e.ErrorCode()), platform::ErrorKind::SharingViolation) << e.ErrorCode();
    }
  }
  // The file is read once it can be: the write keeps what it held.
  ini.WriteString("A", "c", "3");
  ini.UpdateFile();
  EXPECT_EQ(Read(), "[A]\r\na=1\r\nb=2\r\nc=3\r\n");
}

TEST_F(IniFileTest, FailedWriteBackRaisesKeepsTheFileAndCountsAsWritten) {
  Write("[A]\r\na=1\r\n");
  ASSERT_EQ(platform::SetFileReadOnly(Path(), true), 0u);
  {
    TssIniFile ini(Path());
    // This changes the model in memory, so it succeeds on a read-only file. The error comes when
    // UpdateFile tries to write.
    ini.WriteString("A", "a", "2");
    try {
      ini.UpdateFile();
      ADD_FAILURE() << "no error";
    } catch (const EOSError &e) {
      EXPECT_EQ(platform::KindOf(e.ErrorCode()), platform::ErrorKind::AccessDenied) << e.Message();
    }
    EXPECT_NO_THROW(ini.UpdateFile()); // nothing pending any more
  }
  EXPECT_EQ(Read(), "[A]\r\na=1\r\n");
  ASSERT_EQ(platform::SetFileReadOnly(Path(), false), 0u);
  // The failed write left no temporary copy beside the file.
  EXPECT_EQ(FilesInDir(), std::vector<std::string>{"App.ini"});

  // A folder that does not exist: the platform's error, nothing created.
  TssIniFile missing(PathUtf8(Dir / "no" / "App.ini"));
  // The missing folder does not matter to this call either; it is UpdateFile that raises.
  missing.WriteString("A", "a", "1");
  EXPECT_THROW(missing.UpdateFile(), EOSError);
  EXPECT_FALSE(fs::exists(Dir / "no"));
}

TEST_F(IniFileTest, WriteBackRemovesStaleCopiesAndLeavesOthersAlone) {
  Write("[A]\r\na=1\r\n");
  // A copy is named after its file, followed by ".~ini" and eight lower-case hex digits. The next
  // three files each break that rule: one character too many, another file's name, and letters
  // that are not hex digits. They must survive.
  Write("half a new cop", "App.ini.~ini0123abcd");
  Write("keep", "App.ini.~ini0123abcdX");
  Write("keep", "Other.ini.~ini0123abcd");
  Write("keep", "App.ini.~iniXYZ3abcd");
  // This name fits the pattern, so it is the open handle alone that keeps it from being removed.
  Write("held", "App.ini.~ini99999999");
  platform::File held; // a copy another process is still writing
  ASSERT_EQ(held.Open(Path("App.ini.~ini99999999"), platform::File::Mode::ReadWrite, platform::File::Share::None), 0u);
  {
    TssIniFile ini(Path());
    ini.WriteString("A", "a", "2");
  }
  EXPECT_EQ(Read(), "[A]\r\na=2\r\n");
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"App.ini", "App.ini.~ini0123abcdX", "App.ini.~ini99999999",
                                                    "App.ini.~iniXYZ3abcd", "Other.ini.~ini0123abcd"}));
  EXPECT_TRUE(IsIniCopyName(Path(), "App.ini.~ini0123abcd"));
  // Upper-case digits do not count, so such a file would be left alone.
  EXPECT_FALSE(IsIniCopyName(Path(), "App.ini.~ini0123ABCD"));
}

TEST_F(IniFileTest, WriteBackKeepsTheFilesPermissions) {
  if (testsupport::OnWindows()) GTEST_SKIP() << "file modes are Linux's";
  Write("[A]\r\na=1\r\n");
  // Mode 0640 differs from the 0644 or 0600 that a newly created file commonly gets, so a
  // write-back that did not carry the mode over would show.
  fs::permissions(Dir / "App.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
  {
    TssIniFile ini(Path());
    ini.WriteString("A", "a", "2");
  }
  EXPECT_EQ(fs::status(Dir / "App.ini").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, LockMakesTheNextOperationReadAfresh) {
  Write("[A]\r\na=1\r\n");
  TssIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("A", "a", ""), "1");
  Write("[A]\r\na=2\r\n"); // another process changed it
  // The first read loaded the file into memory, and later reads use that copy. The change on disk
  // stays unseen until Lock discards it.
  EXPECT_EQ(ini.ReadString("A", "a", ""), "1");
  ASSERT_TRUE(ini.Lock());
  EXPECT_TRUE(ini.IsLocked());
  EXPECT_TRUE(fs::exists(Dir / "App._@#"));
  EXPECT_EQ(ini.ReadString("A", "a", ""), "2");
  ini.WriteString("A", "b", "3");
  // Unlock writes the pending key before the lock file goes. The result holds both "a=2" from the
  // other writer and "b=3" from here.
  ini.Unlock();
  // This has to be checked before IsLocked is called, because that call creates the lock file
  // again.
  EXPECT_FALSE(fs::exists(Dir / "App._@#"));
  EXPECT_EQ(Read(), "[A]\r\na=2\r\nb=3\r\n");
  EXPECT_FALSE(ini.IsLocked());
  // The test of IsLocked leaves an empty lock file that locks nothing.
  EXPECT_TRUE(fs::exists(Dir / "App._@#"));
  // A lock file left on disk does not block the next Lock; its mere existence means nothing.
  EXPECT_TRUE(ini.Lock());
  ini.Unlock();
}

TEST_F(IniFileTest, RetryCountAndWaitingTimeReachTheLock) {
  TssIniFile ini(Path());
  // These are the values of a new object before any setter is called.
  EXPECT_EQ(ini.RetryCount(), 30);
  EXPECT_EQ(ini.WaitingTime(), 200);
  ini.SetRetryCount(3);
  ini.SetWaitingTime(10);
  EXPECT_EQ(ini.RetryCount(), 3);
  EXPECT_EQ(ini.WaitingTime(), 10);
  ini.SetOldStyle(true);
  EXPECT_TRUE(ini.OldStyle());
}

} // namespace
