#include "platform/WholeFile.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <random>
#include <stdexcept>

#include "base/Path.h"
#include "base/SecureZero.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"

namespace platform {

namespace {

constexpr size_t kReadChunk = 64 * 1024;

// Appends to bytes that must leave no copy behind: a larger buffer is taken
// here rather than by the string, so that the old one is wiped before it goes.
void AppendWiping(std::string &bytes, const char *data, size_t size) {
  if (bytes.size() + size > bytes.capacity()) {
    std::string larger;
    larger.reserve(std::max(bytes.capacity() * 2, bytes.size() + size));
    larger.append(bytes);
    SecureZero(bytes);
    bytes.swap(larger);
  }
  bytes.append(data, size);
}

// A name beside the path that no other writer picks at the same time: the
// new file is opened without sharing, so that two writers never share one.
std::string WorkName(const std::string &path) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const uint64_t value = (static_cast<uint64_t>(random()) << 32) ^ random();
  return path + ".new-" + std::to_string(value) + "-" + std::to_string(counter++);
}

} // namespace

EFileTooLarge::EFileTooLarge(const std::string &path, uint64_t size, uint64_t maxBytes)
    : EOSError(path + ": ファイルが大きすぎます (" + std::to_string(size) + " バイト)。上限は " +
                   std::to_string(maxBytes) + " バイトです。",
               kErrorFileTooLarge),
      FSize(size), FMaxBytes(maxBytes) {}

namespace detail {

uint32_t ReadWhole(const std::string &path, File::Mode mode, File::Share share, uint64_t maxBytes, bool wipe,
                   std::string &bytes, uint64_t &sizeSeen) {
  bytes.clear();
  sizeSeen = 0;
  char buffer[kReadChunk];
  const auto fail = [&](uint32_t code) {
    if (wipe) {
      SecureZero(buffer, sizeof buffer);
      SecureZero(bytes);
    }
    bytes.clear();
    return code;
  };
  File file;
  if (const uint32_t code = file.Open(path, mode, share)) return code;
  int64_t size = 0;
  if (const uint32_t code = file.Size(size)) return code;
  if (maxBytes > 0 && static_cast<uint64_t>(size) > maxBytes) {
    sizeSeen = static_cast<uint64_t>(size);
    return kErrorFileTooLarge;
  }
  try {
    // One buffer of the right size for a file that does not change meanwhile
    // (a file of the kernel's reads as empty and grows as it is read).
    if (static_cast<uint64_t>(size) <= bytes.max_size()) bytes.reserve(static_cast<size_t>(size));
    for (;;) {
      size_t done = 0;
      if (const uint32_t code = file.Read(buffer, sizeof buffer, done)) return fail(code);
      if (done == 0) break;
      if (maxBytes > 0 && bytes.size() + done > maxBytes) {
        sizeSeen = bytes.size() + done;
        return fail(kErrorFileTooLarge);
      }
      if (wipe)
        AppendWiping(bytes, buffer, done);
      else
        bytes.append(buffer, done);
    }
  } catch (const std::bad_alloc &) {
    return fail(kErrorNotEnoughMemory);
  } catch (const std::length_error &) {
    return fail(kErrorNotEnoughMemory);
  }
  if (wipe) SecureZero(buffer, sizeof buffer);
  if (const uint32_t code = file.Close()) return fail(code);
  return 0;
}

uint32_t WriteWhole(const std::string &path, std::string_view bytes, WholeFileTarget target, bool keepPrivate) {
  const std::string work = WorkName(path);
  File file;
  uint32_t code = file.Open(work, File::Mode::CreatePrivate, File::Share::None);
  if (code == 0) code = file.Write(bytes.data(), bytes.size());
  if (code == 0) code = file.Flush();
  if (code == 0 && !keepPrivate) code = file.SetPlacedPermissions(path);
  const uint32_t closed = file.Close();
  if (code == 0) code = closed;
  if (code == 0)
    code = target == WholeFileTarget::Replace ? ReplaceFileWith(work, path) : MoveFileNoReplace(work, path);
  if (code != 0) {
    RemoveFile(work);
    return code;
  }
  // The new name itself reaches the disk with the folder; the content is
  // there already.
  FlushFolder(path::DirectoryOf(path));
  return 0;
}

} // namespace detail

std::string ReadWholeFile(const std::string &path, uint64_t maxBytes, File::Share share) {
  std::string bytes;
  uint64_t sizeSeen = 0;
  const uint32_t code = detail::ReadWhole(path, File::Mode::Read, share, maxBytes, false, bytes, sizeSeen);
  if (code == kErrorFileTooLarge && sizeSeen > 0) throw EFileTooLarge(path, sizeSeen, maxBytes);
  CheckOS(code, path);
  return bytes;
}

void WriteWholeFile(const std::string &path, std::string_view bytes, WholeFileTarget target) {
  CheckOS(detail::WriteWhole(path, bytes, target, false), path);
}

} // namespace platform
