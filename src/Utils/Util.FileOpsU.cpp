#include "Utils/Util.FileOpsU.h"

#include "platform/OsError.h"
#include "platform/Waits.h"
#include "platform/FileSystem.h"
#include "base/Path.h"

namespace {

constexpr int kCopyMoveTries = 4;

TFileOpsLayer &Layer() { return TLayer<TFileOpsLayer>::Current(); }

// One try at once; after a failure, the four tries that each follow a pause.
// The error names the files the operation concerns.
template <typename Operation> void TryWithRetries(const std::string &files, Operation operation) {
  uint32_t code = operation();
  if (code == 0) return;
  for (int attempt = 0; attempt < kCopyMoveTries; ++attempt) {
    platform::Pause(kFileRetryWaitMs);
    code = operation();
    if (code == 0) return;
  }
  platform::CheckOS(code, files);
}

std::string FromTo(const std::string &source, const std::string &target) { return source + " -> " + target; }

} // namespace

bool TFileOpsLayer::Exists(const std::string &path) { return platform::FileExists(path); }
uint32_t TFileOpsLayer::Remove(const std::string &path) { return platform::RemoveFile(path); }
uint32_t TFileOpsLayer::Copy(const std::string &source, const std::string &target) {
  return platform::CopyFileReplacing(source, target);
}
uint32_t TFileOpsLayer::Move(const std::string &source, const std::string &target) {
  return platform::ReplaceFileWith(source, target);
}
uint32_t TFileOpsLayer::Place(platform::File &file, const std::string &target) { return file.PlaceAt(target); }

void DeleteFileWithRetry(const std::string &path, int32_t retries) {
  TFileOpsLayer &layer = Layer();
  if (!layer.Exists(path)) return;
  // Nothing holds the file in the usual case: no pause then. After a failure
  // the retries follow, each after a pause, as many as asked for and one more.
  if (layer.Remove(path) == 0) return;
  int32_t count = 0;
  for (;;) {
    platform::Pause(kFileRetryWaitMs);
    const uint32_t code = layer.Remove(path);
    if (code == 0) return;
    ++count;
    if (count > retries) platform::CheckOS(code, path);
  }
}

// A copy or a move replaces its target in one step rather than deleting it
// first: a program killed in between would leave neither file. A target
// another process holds makes each try fail, and is waited for as long as
// a deletion with three retries would wait.
void CopyFileWithRetry(const std::string &source, const std::string &target) {
  TryWithRetries(FromTo(source, target), [&] { return Layer().Copy(source, target); });
}

void MoveFileWithRetry(const std::string &source, const std::string &target) {
  TryWithRetries(FromTo(source, target), [&] { return Layer().Move(source, target); });
}

void PlaceFileWithRetry(platform::File &file, const std::string &target) {
  TryWithRetries(target, [&] { return Layer().Place(file, target); });
}

std::string ResolvePath(std::string_view baseFolder, std::string_view p) {
  return path::Resolve(baseFolder, p);
}
