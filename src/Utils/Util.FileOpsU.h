#pragma once
// Deleting, copying and moving files that another process may still hold for
// a moment. Each operation tries at once; only when that fails do the
// retries follow, each after a short pause, and the operating system's error
// (EOSError) of the last try is raised, its message led by the path ("source
// -> target" for a copy or a move). A file held by another process is waited
// for at least four pauses long.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/Layer.h"
#include "platform/File.h"

// Deletes the file; nothing to do (and no wait) when no file is there.
// `retries` 3 means four more deletions, each after a pause, when the first
// one fails.
void DeleteFileWithRetry(const std::string &path, int32_t retries);
// Replaces the target by a copy of the source. The copy is made beside the
// target and takes its place in one step: the target is never missing.
void CopyFileWithRetry(const std::string &source, const std::string &target);
// Replaces the target by the source, which disappears, in one step: at any
// moment the target is the old file or the new one.
void MoveFileWithRetry(const std::string &source, const std::string &target);
// Puts a file the caller holds open (File::Mode::CreatePrivate) in the place
// of the target, in one step and with the retries of the moves.
void PlaceFileWithRetry(platform::File &file, const std::string &target);
// The path made absolute against the folder when it is relative.
std::string ResolvePath(std::string_view baseFolder, std::string_view path);

// The pause before each retry.
constexpr unsigned kFileRetryWaitMs = 50;

// What the operations above do to the file system, as an installable layer
// (base/Layer.h) so that tests can count tries and make chosen tries fail.
// The real one forwards to the platform. The pauses go through
// platform::TWaitLayer.
class TFileOpsLayer {
public:
  virtual ~TFileOpsLayer() = default;
  virtual bool Exists(const std::string &path);
  // Each returns 0 or the operating system's error code.
  virtual uint32_t Remove(const std::string &path);
  // The target replaced in one step (platform::CopyFileReplacing).
  virtual uint32_t Copy(const std::string &source, const std::string &target);
  // The target replaced in one step (platform::ReplaceFileWith).
  virtual uint32_t Move(const std::string &source, const std::string &target);
  // The open file put at the target (File::PlaceAt).
  virtual uint32_t Place(platform::File &file, const std::string &target);
};
