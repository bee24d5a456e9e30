#include "Utils/Util.FileOpsU.h"

#include <chrono>
#include <thread>

#include "common/SysUtils.h"
#include "config/PathU.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"

namespace {

constexpr int kCopyMoveTries = 4;

TFileOpsLayer &DefaultLayer() {
  static TFileOpsLayer layer;
  return layer;
}

TFileOpsLayer *gLayer = nullptr;

TFileOpsLayer &Layer() { return gLayer != nullptr ? *gLayer : DefaultLayer(); }

template <typename Operation> void TryFourTimes(Operation operation) {
  uint32_t code = 0;
  for (int attempt = 0; attempt < kCopyMoveTries; ++attempt) {
    Layer().Wait(kFileRetryWaitMs);
    code = operation();
    if (code == 0) return;
  }
  RaiseOSError(code);
}

} // namespace

void TFileOpsLayer::Wait(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
bool TFileOpsLayer::Exists(const std::string &path) { return platform::FileExists(path); }
uint32_t TFileOpsLayer::Remove(const std::string &path) { return platform::RemoveFile(path); }
uint32_t TFileOpsLayer::Copy(const std::string &source, const std::string &target) {
  return platform::CopyFileNoReplace(source, target);
}
uint32_t TFileOpsLayer::Move(const std::string &source, const std::string &target) {
  return platform::MoveFileNoReplace(source, target);
}

TFileOpsLayer *SetFileOpsLayer(TFileOpsLayer *layer) {
  TFileOpsLayer *previous = gLayer;
  gLayer = layer;
  return previous;
}

void DeleteFileWithRetry(const std::string &path, int32_t retries) {
  TFileOpsLayer &layer = Layer();
  if (!layer.Exists(path)) return;
  int32_t count = 0;
  for (;;) {
    layer.Wait(kFileRetryWaitMs);
    const uint32_t code = layer.Remove(path);
    if (code == 0) return;
    ++count;
    if (count > retries) RaiseOSError(code);
  }
}

void CopyFileWithRetry(const std::string &source, const std::string &target) {
  DeleteFileWithRetry(target, 3);
  TryFourTimes([&] { return Layer().Copy(source, target); });
}

void MoveFileWithRetry(const std::string &source, const std::string &target) {
  DeleteFileWithRetry(target, 3);
  TryFourTimes([&] { return Layer().Move(source, target); });
}

std::string ResolvePath(std::string_view baseFolder, std::string_view path) {
  if (platform::IsRootedPath(path)) return platform::NativePathText(path);
  return PathJoin(baseFolder, path);
}
