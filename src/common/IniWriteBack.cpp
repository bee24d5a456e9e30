#include "common/IniWriteBack.h"

#include <random>
#include <vector>

#include "base/Path.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/Waits.h"

namespace {

constexpr const char *kCopyMark = ".~ini";
constexpr size_t kTokenDigits = 8;
constexpr int kNameTries = 16;

std::string RandomToken() {
  static uint32_t counter = 0;
  uint32_t value = 0;
  try {
    std::random_device device;
    value = device();
  } catch (const std::exception &) {
    value = static_cast<uint32_t>(platform::TWaitLayer().TickCount());
  }
  value ^= ++counter * 0x9E3779B9u;
  static const char digits[] = "0123456789abcdef";
  std::string token(kTokenDigits, '0');
  for (size_t i = 0; i < kTokenDigits; ++i) token[i] = digits[(value >> (4 * (kTokenDigits - 1 - i))) & 15];
  return token;
}

bool IsRetryable(uint32_t code) {
  return code == platform::kErrorSharingViolation || code == platform::kErrorAccessDenied;
}

// Runs the operation until it succeeds or fails otherwise than by another
// process holding the file, waiting between the tries.
template <typename Operation> uint32_t WithWaits(int32_t retryCount, int32_t waitingTimeMs, Operation operation) {
  const int32_t tries = retryCount < 1 ? 1 : retryCount;
  uint32_t code = 0;
  for (int32_t attempt = 1; attempt <= tries; ++attempt) {
    code = operation();
    if (code == 0 || !IsRetryable(code) || attempt == tries) break;
    platform::WaitWithMessages(static_cast<unsigned>(waitingTimeMs < 0 ? 0 : waitingTimeMs));
  }
  return code;
}

[[noreturn]] void Fail(uint32_t code, const std::string &path) {
  platform::CheckOS(code, path);
  platform::RaiseOSError(code);
}

} // namespace

uint32_t TIniWriteBackLayer::Write(platform::File &newCopy, const void *data, size_t size) {
  return newCopy.Write(data, size);
}

uint32_t TIniWriteBackLayer::Replace(const std::string &newCopy, const std::string &target) {
  return platform::ReplaceFileWith(newCopy, target);
}

std::string NewIniCopyName(const std::string &target) { return target + kCopyMark + RandomToken(); }

bool IsIniCopyName(const std::string &target, std::string_view fileName) {
  const std::string prefix = path::FileName(target) + kCopyMark;
  if (fileName.size() != prefix.size() + kTokenDigits || fileName.substr(0, prefix.size()) != prefix) return false;
  for (const char c : fileName.substr(prefix.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void RemoveStaleIniCopies(const std::string &target) {
  const std::string folder = path::DirectoryOf(target);
  std::vector<std::string> names;
  if (platform::ListFolderFiles(folder.empty() ? std::string(".") : folder, names) != 0) return;
  for (const std::string &name : names) {
    if (!IsIniCopyName(target, name)) continue;
    const std::string copy = path::Join(folder, name);
    // A copy that another process is still writing is held: it stays.
    platform::File file;
    if (file.Open(copy, platform::File::Mode::Read, platform::File::Share::None) == 0) file.CloseAndRemove(copy);
  }
}

void WriteIniText(const std::string &target, std::string_view text, int32_t retryCount, int32_t waitingTimeMs) {
  const bool exists = platform::FileExists(target);
  if (exists) {
    bool readOnly = false;
    if (platform::GetFileReadOnly(target, readOnly) == 0 && readOnly) Fail(platform::kErrorAccessDenied, target);
  }
  platform::File held;
  if (exists) {
    const uint32_t code = WithWaits(retryCount, waitingTimeMs, [&] {
      return held.Open(target, platform::File::Mode::Read, platform::File::Share::None);
    });
    // The file went meanwhile: the new copy simply takes its place.
    if (code != 0 && code != platform::kErrorFileNotFound) Fail(code, target);
  }
  RemoveStaleIniCopies(target);

  platform::File copy;
  std::string copyName;
  uint32_t code = platform::kErrorFileExists;
  for (int attempt = 0; attempt < kNameTries && code == platform::kErrorFileExists; ++attempt) {
    copyName = NewIniCopyName(target);
    code = copy.Open(copyName, platform::File::Mode::CreateNew, platform::File::Share::None);
  }
  if (code != 0) Fail(code, target);
  TIniWriteBackLayer &layer = TLayer<TIniWriteBackLayer>::Current();
  code = layer.Write(copy, text.data(), text.size());
  if (code == 0) code = copy.Flush();
  const uint32_t closed = copy.Close();
  if (code == 0) code = closed;
  if (code == 0) code = platform::SetPlacedFilePermissions(copyName, target);
  if (code != 0) {
    platform::RemoveFile(copyName);
    Fail(code, target);
  }
  // Windows cannot replace a file that is open, ours included: the file is
  // let go only now, with the complete new copy ready beside it.
  held.Close();
  code = WithWaits(retryCount, waitingTimeMs, [&] { return layer.Replace(copyName, target); });
  if (code != 0) {
    platform::RemoveFile(copyName);
    Fail(code, target);
  }
}
