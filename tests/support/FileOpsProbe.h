#pragma once
// A file-operations layer for tests: counts every call, makes the first N
// calls of a kind fail with a chosen code, and records the pauses between
// tries instead of sleeping (WaitProbe). It installs itself for its lifetime.
#include <cstdint>

#include "Utils/Util.FileOpsU.h"
#include "support/WaitProbe.h"

namespace testsupport {

class FileOpsProbe : public TFileOpsLayer {
public:
  FileOpsProbe() : FUse(*this) {}

  WaitProbe waits;
  int removes = 0, copies = 0, moves = 0;
  int failRemoves = 0, failCopies = 0, failMoves = 0;
  uint32_t failCode = 5; // access denied on Windows, I/O error on Linux

  uint32_t Remove(const std::string &path) override {
    if (removes++ < failRemoves) return failCode;
    return TFileOpsLayer::Remove(path);
  }
  uint32_t Copy(const std::string &source, const std::string &target) override {
    if (copies++ < failCopies) return failCode;
    return TFileOpsLayer::Copy(source, target);
  }
  uint32_t Move(const std::string &source, const std::string &target) override {
    if (moves++ < failMoves) return failCode;
    return TFileOpsLayer::Move(source, target);
  }

private:
  TScopedLayer<TFileOpsLayer> FUse;
};

} // namespace testsupport
