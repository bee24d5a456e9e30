#pragma once
// Deleting, copying and moving files that another process may still hold for
// a moment: each operation retries with a short pause before every try and
// raises the operating system's error (EOSError) of its last try.
#include <cstdint>
#include <string>
#include <string_view>

// Deletes the file; nothing to do (and no wait) when no file is there.
// `retries` 3 means at most four deletions.
void DeleteFileWithRetry(const std::string &path, int32_t retries);
// Replaces the target by a copy of the source.
void CopyFileWithRetry(const std::string &source, const std::string &target);
// Replaces the target by the source, which disappears.
void MoveFileWithRetry(const std::string &source, const std::string &target);
// The path made absolute against the folder when it is relative.
std::string ResolvePath(std::string_view baseFolder, std::string_view path);

// The pause before each try.
constexpr unsigned kFileRetryWaitMs = 50;

// What the operations above do to the file system, replaceable so that tests
// can count tries and make chosen tries fail. The default forwards to the
// platform and really sleeps.
class TFileOpsLayer {
public:
  virtual ~TFileOpsLayer() = default;
  virtual void Wait(unsigned milliseconds);
  virtual bool Exists(const std::string &path);
  // Each returns 0 or the operating system's error code.
  virtual uint32_t Remove(const std::string &path);
  virtual uint32_t Copy(const std::string &source, const std::string &target);
  virtual uint32_t Move(const std::string &source, const std::string &target);
};

// Installs a layer (nullptr: the default one) and returns the one before.
TFileOpsLayer *SetFileOpsLayer(TFileOpsLayer *layer);
