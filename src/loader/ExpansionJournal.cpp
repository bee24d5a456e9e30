#include "loader/ExpansionJournal.h"

#include <cstdint>

#include "common/IniWriteBack.h"
#include "common/ssIniFil.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "Utils/Util.FileOpsU.h"

const char *const kExpansionMarkerSuffix = ".~expanding";

namespace {

const char *const kMarkerSection = "Expansion";
const char *const kMarkerStage = "Stage";
const char *const kMarkerStamp = "Stamp";
const char *const kMarkerVersion = "Version";
constexpr int32_t kMarkerDeleteRetries = 3;

const char *StageName(TExpansionStage stage) {
  switch (stage) {
  case TExpansionStage::Backup:
    return "backup";
  case TExpansionStage::Expanding:
    return "expanding";
  case TExpansionStage::Expanded:
    return "expanded";
  }
  return "";
}

} // namespace

TExpansionJournal::TExpansionJournal(const std::string &archivePath)
    : FMarkerPath(archivePath + kExpansionMarkerSuffix) {}

void TExpansionJournal::MarkPlaced() const {
  if (platform::FileExists(FMarkerPath)) return;
  platform::File file;
  platform::CheckOS(file.Open(FMarkerPath, platform::File::Mode::CreateNew), FMarkerPath);
  platform::CheckOS(file.Close(), FMarkerPath);
}

void TExpansionJournal::WriteStage(TExpansionStage stage, bool stampKept, const std::string &version) const {
  TssIniFile marker(FMarkerPath, false);
  marker.WriteString(kMarkerSection, kMarkerStage, StageName(stage));
  marker.WriteString(kMarkerSection, kMarkerStamp, stampKept ? "kept" : "absent");
  if (!version.empty()) marker.WriteString(kMarkerSection, kMarkerVersion, version);
  marker.UpdateFile();
}

void TExpansionJournal::Complete() const {
  DeleteFileWithRetry(FMarkerPath, kMarkerDeleteRetries);
  // A copy of the marker's text that a kill left behind goes with it.
  RemoveStaleIniCopies(FMarkerPath);
}

bool TExpansionJournal::SettlePending(const TExpansionRecovery &recovery) const {
  if (!platform::FileExists(FMarkerPath)) return false;
  TssIniFile marker(FMarkerPath, false);
  const std::string stage = marker.ReadString(kMarkerSection, kMarkerStage, "");
  if (stage == StageName(TExpansionStage::Expanded)) {
    // Expanded, its stamp back in place: only the record of the version is
    // left to do.
    const std::string version = marker.ReadString(kMarkerSection, kMarkerVersion, "");
    if (!version.empty()) recovery.RecordVersion(version);
    Complete();
    return false;
  }
  if (stage == StageName(TExpansionStage::Backup)) {
    // The copy of the stamp may be cut short; the stamp itself is untouched.
    recovery.DropStampBackup();
  } else if (stage == StageName(TExpansionStage::Expanding)) {
    // The expansion may have written the archive's own stamp over the
    // installed one: put back what stood there before it.
    if (marker.ReadString(kMarkerSection, kMarkerStamp, "") == "absent")
      recovery.RemoveStamp();
    else
      recovery.RestoreStamp();
  }
  if (!stage.empty()) {
    // Back to a placed archive that waits for its expansion.
    marker.EraseSection(kMarkerSection);
    marker.UpdateFile();
  }
  return true;
}
