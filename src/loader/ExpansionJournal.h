#pragma once
// The expansion journal of an archive of the file list: a marker beside the
// archive, so that an archive counts as current only once its expansion has
// ended. The marker stands from the archive's placement until then and
// records how far the version handling got, so that a run after a kill
// finishes the work.
//
// The marker is an INI file, "<archive>.~expanding": empty from the
// placement on; then, with version checks, the stage reached ("backup",
// "expanding", "expanded"), whether an installed stamp stood beside the
// archive ("kept", "absent"), and, from "expanded" on, the archive's version:
//
//   [Expansion]
//   Stage=expanded
//   Stamp=kept
//   Version=2019年04月版
//
//   TExpansionJournal journal(archivePath);
//   journal.MarkPlaced();                                   // before the archive is placed
//   journal.WriteStage(TExpansionStage::Backup, stampKept); // ... the version handling
//   journal.Complete();                                     // the expansion has ended
//
// Ours, not part of the controller's own interface.
#include <functional>
#include <string>

// What follows an archive's path in the name of its expansion marker.
extern const char *const kExpansionMarkerSuffix;

// How far the expansion of an archive with version checks got.
enum class TExpansionStage {
  // The installed stamp is being copied to its backup.
  Backup,
  // The copy is complete and the archive is being expanded.
  Expanding,
  // The installed stamp is back; the version is to be recorded.
  Expanded,
};

// What a run does to an archive whose expansion a killed run left
// unfinished, by the stage the marker records. The controller supplies the
// stamp operations; every one must be set.
struct TExpansionRecovery {
  // "expanded": record the archive's version (never empty) where the checks ask.
  std::function<void(const std::string &version)> RecordVersion;
  // "backup": the copy of the stamp may be cut short; drop it.
  std::function<void()> DropStampBackup;
  // "expanding" with an installed stamp beside the archive: put it back.
  std::function<void()> RestoreStamp;
  // "expanding" without one: remove the archive's own stamp.
  std::function<void()> RemoveStamp;
};

class TExpansionJournal {
public:
  // The journal of the archive at this path.
  explicit TExpansionJournal(const std::string &archivePath);

  const std::string &MarkerPath() const { return FMarkerPath; }
  // The archive is about to be placed: an empty marker, unless one stands
  // already (that of an expansion not yet ended).
  void MarkPlaced() const;
  // Records the stage reached; the version only when it is not empty.
  void WriteStage(TExpansionStage stage, bool stampKept, const std::string &version = {}) const;
  // The expansion has ended, or will not take place: the marker goes.
  void Complete() const;
  // Finishes what a killed run left: an "expanded" archive has its version
  // recorded and is complete (false); at an earlier stage the stamps are put
  // back as they stood before, the marker returns to an empty one and the
  // archive still waits for its expansion (true), as it does with an empty
  // marker. False without a marker.
  bool SettlePending(const TExpansionRecovery &recovery) const;

private:
  std::string FMarkerPath;
};
