// The expansion journal on its own: the marker's name and text at each
// stage, and what settling a marker a killed run left asks of the stamps.
// Whole runs over such markers are in AppControllerVersionTest.cpp, real
// kills in tests/e2e.
#include "loader/ExpansionJournal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/TextUtf.h"
#include "platform/CodePage.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// The letters outside ASCII make the code page matter: Ini() converts this text for the expected
// marker, and a version read back in settling must equal this UTF-8 form again.
const char *const kVersion = "2019年04月版";

// An INI text in the code page, with CR LF.
std::string Ini(const std::vector<std::string> &lines) {
  std::string text;
  // The last line gets its CR LF too, so {"a", "b"} becomes "a\r\nb\r\n". The tests compare whole
  // files, so one missing line end fails them.
  for (const auto &line : lines) text += platform::Utf8ToAnsi(line) + "\r\n";
  return text;
}

// None of these tests creates data.zip itself: the journal is given only its path, and every step
// on the marker has to work without the archive being there.
class ExpansionJournal : public testing::Test {
protected:
  std::string Archive() const { return PathUtf8(Dir / "data.zip"); }
  fs::path Marker() const { return Dir / "data.zip.~expanding"; }
  // A missing marker and an empty one mean different things, so a missing file reads as "(none)"
  // and never as "".
  std::string Read(const fs::path &p) const { return fs::exists(p) ? testenv::ReadFile(p) : "(none)"; }

  testenv::TempDir Dir;
};

TEST_F(ExpansionJournal, TheMarkerStandsBesideTheArchive) {
  EXPECT_STREQ(kExpansionMarkerSuffix, ".~expanding");
  EXPECT_EQ(TExpansionJournal(Archive()).MarkerPath(), PathUtf8(Marker()));
}

TEST_F(ExpansionJournal, PlacementLeavesAnEmptyMarkerAndKeepsAStageAlreadyRecorded) {
  const TExpansionJournal journal(Archive());
  journal.MarkPlaced();
  EXPECT_EQ(Read(Marker()), "");
  journal.WriteStage(TExpansionStage::Expanding, true);
  const std::string recorded = Read(Marker());
  // A new copy placed over an archive whose expansion has not ended.
  journal.MarkPlaced();
  // Had the second MarkPlaced() emptied the marker, the recorded stage and the note about the
  // stamp would be lost. Settling would then see an archive that was only placed and leave the
  // stamps alone.
  EXPECT_EQ(Read(Marker()), recorded);
}

TEST_F(ExpansionJournal, EachStageIsWrittenAsTheMarkersText) {
  const struct {
    TExpansionStage stage;
    bool stampKept;
    // An empty version gives no Version line at all, as the first three cases show.
    const char *version;
    std::vector<std::string> lines;
  } cases[] = {
      {TExpansionStage::Backup, true, "", {"[Expansion]", "Stage=backup", "Stamp=kept"}},
      {TExpansionStage::Backup, false, "", {"[Expansion]", "Stage=backup", "Stamp=absent"}},
      {TExpansionStage::Expanding, true, "", {"[Expansion]", "Stage=expanding", "Stamp=kept"}},
      {TExpansionStage::Expanded,
       false,
       kVersion,
       {"[Expansion]", "Stage=expanded", "Stamp=absent", std::string("Version=") + kVersion}},
  };
  for (const auto &c : cases) {
    const TExpansionJournal journal(Archive());
    journal.MarkPlaced();
    journal.WriteStage(c.stage, c.stampKept, c.version);
    EXPECT_EQ(Read(Marker()), Ini(c.lines)) << c.lines[1];
    // All cases share one marker path, so the marker is removed here and the next case starts from
    // none.
    journal.Complete();
  }
  // The stages of one expansion in turn: each replaces the one before.
  const TExpansionJournal journal(Archive());
  journal.MarkPlaced();
  journal.WriteStage(TExpansionStage::Backup, true);
  journal.WriteStage(TExpansionStage::Expanding, true);
  journal.WriteStage(TExpansionStage::Expanded, true, kVersion);
  // The whole text is compared, so a line left over from the backup or expanding stage would fail
  // as well.
  EXPECT_EQ(Read(Marker()), Ini({"[Expansion]", "Stage=expanded", "Stamp=kept", std::string("Version=") + kVersion}));
}

TEST_F(ExpansionJournal, CompletionRemovesTheMarkerAndACopyOfItsTextAKillLeft) {
  const TExpansionJournal journal(Archive());
  journal.MarkPlaced();
  journal.WriteStage(TExpansionStage::Backup, true);
  // The copy is named data.zip.~expanding.~ini0badf00d. Complete() is not told that name and has
  // to find the copy by the marker's name in front of it.
  const fs::path cutCopy = Utf8Path(PathUtf8(Marker()) + ".~ini0badf00d");
  testenv::WriteFile(cutCopy, "cut short");
  testenv::WriteFile(Dir / "other.zip.~expanding", "");
  journal.Complete();
  EXPECT_FALSE(fs::exists(Marker()));
  EXPECT_FALSE(fs::exists(cutCopy));
  // Another archive's marker stays.
  EXPECT_TRUE(fs::exists(Dir / "other.zip.~expanding"));
}

// Each row writes a marker, settles it with callbacks that only note their names, and checks the
// answer, the calls and the marker left behind. In every row a pending expansion leaves an empty
// marker, ready to start over, and a settled one leaves none.
TEST_F(ExpansionJournal, SettlingAsksOfTheStampsWhatTheRecordedStageNeeds) {
  const struct {
    const char *name;
    // Absent when there is no marker.
    std::vector<std::string> marker;
    // Needed because an empty list of lines already stands for an empty marker, which is pending,
    // while no marker is not.
    bool noMarker;
    // Compared in order and in full: an empty list means that no callback may run.
    std::vector<std::string> calls;
    bool pending;
    // The marker afterwards: "(none)" or its text.
    std::string after;
  } cases[] = {
      {"no marker", {}, true, {}, false, "(none)"},
      {"placed, not expanded", {}, false, {}, true, ""},
      {"killed during the backup", {"[Expansion]", "Stage=backup", "Stamp=kept"}, false, {"drop backup"}, true, ""},
      {"killed during the expansion",
       {"[Expansion]", "Stage=expanding", "Stamp=kept"},
       false,
       {"restore stamp"},
       true,
       ""},
      {"killed during the expansion, no installed stamp",
       {"[Expansion]", "Stage=expanding", "Stamp=absent"},
       false,
       {"remove stamp"},
       true,
       ""},
      {"killed while the version was recorded",
       {"[Expansion]", "Stage=expanded", "Stamp=kept", std::string("Version=") + kVersion},
       false,
       {std::string("record ") + kVersion},
       false,
       "(none)"},
      {"expanded without a version", {"[Expansion]", "Stage=expanded", "Stamp=kept"}, false, {}, false, "(none)"},
      {"a stage of no run", {"[Expansion]", "Stage=sideways", "Stamp=kept"}, false, {}, true, ""},
  };
  for (const auto &c : cases) {
    if (!c.noMarker) testenv::WriteFile(Marker(), c.marker.empty() ? "" : Ini(c.marker));
    std::vector<std::string> calls;
    TExpansionRecovery recovery;
    // The version is noted with the call, so the row with a Version line also checks that it is
    // read back from the code page unchanged.
    recovery.RecordVersion = [&calls](const std::string &version) { calls.push_back("record " + version); };
    recovery.DropStampBackup = [&calls] { calls.push_back("drop backup"); };
    recovery.RestoreStamp = [&calls] { calls.push_back("restore stamp"); };
    recovery.RemoveStamp = [&calls] { calls.push_back("remove stamp"); };
    EXPECT_EQ(TExpansionJournal(Archive()).SettlePending(recovery), c.pending) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(Read(Marker()), c.after) << c.name;
    // Pending rows leave a marker that must not reach the next row. Where settling has already
    // removed it, fs::remove() just returns false.
    fs::remove(Marker());
  }
}

} // namespace
