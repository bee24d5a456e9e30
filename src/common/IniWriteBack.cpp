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

// Another process holding the file; on Windows also a file that is about
// to be deleted, which answers with a denied access.
bool IsRetryable(uint32_t code) {
  const platform::ErrorKind kind = platform::KindOf(code);
  return kind == platform::ErrorKind::SharingViolation || kind == platform::ErrorKind::AccessDenied;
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

uint32_t TIniWriteBackLayer::FolderTakesFiles(const std::string &folder) {
  return platform::CheckFolderTakesFiles(folder);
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

namespace {

// True when the text must go over the file itself rather than into a copy
// that takes its place (see the header).
bool WritesInPlace(const std::string &target, TIniWriteBackLayer &layer) {
  platform::FileLinks links;
  if (platform::GetFileLinks(target, links) == 0 && (links.symbolic || links.names > 1)) return true;
  const std::string folder = path::DirectoryOf(target);
  return platform::IsWriteRefusal(layer.FolderTakesFiles(folder.empty() ? std::string(".") : folder));
}

// The whole text over the open file, which is then cut behind it. A write
// that fails puts the old text back, as far as the disk lets it.
void WriteOver(platform::File &file, const std::string &target, std::string_view text, TIniWriteBackLayer &layer) {
  std::string old;
  int64_t size = 0;
  uint32_t code = file.Size(size);
  if (code == 0) {
    old.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (code == 0 && got < old.size()) {
      size_t done = 0;
      code = file.Read(old.data() + got, old.size() - got, done);
      if (done == 0) break;
      got += done;
    }
    old.resize(got);
  }
  if (code == 0) code = file.Seek(0);
  if (code != 0) Fail(code, target);
  code = layer.Write(file, text.data(), text.size());
  if (code == 0) code = file.Truncate();
  if (code == 0) code = file.Flush();
  if (code != 0) {
    if (file.Seek(0) == 0 && file.Write(old.data(), old.size()) == 0) file.Truncate();
    file.Flush();
    Fail(code, target);
  }
  const uint32_t closed = file.Close();
  if (closed != 0) Fail(closed, target);
}

} // namespace

void WriteIniText(const std::string &target, std::string_view text, int32_t retryCount, int32_t waitingTimeMs) {
  TIniWriteBackLayer &layer = TLayer<TIniWriteBackLayer>::Current();
  const bool exists = platform::FileExists(target);
  if (exists) {
    bool readOnly = false;
    if (platform::GetFileReadOnly(target, readOnly) == 0 && readOnly)
      Fail(platform::ErrorCodeOf(platform::ErrorKind::AccessDenied), target);
  }
  const bool inPlace = exists && WritesInPlace(target, layer);
  platform::File held;
  if (exists) {
    const auto mode = inPlace ? platform::File::Mode::ReadWrite : platform::File::Mode::Read;
    const uint32_t code =
        WithWaits(retryCount, waitingTimeMs, [&] { return held.Open(target, mode, platform::File::Share::None); });
    if (code == 0 && inPlace) {
      WriteOver(held, target, text, layer);
      return;
    }
    // The file went meanwhile: the new copy simply takes its place.
    if (code != 0 && platform::KindOf(code) != platform::ErrorKind::NotFound) Fail(code, target);
  }
  RemoveStaleIniCopies(target);

  platform::File copy;
  std::string copyName;
  uint32_t code = 0;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    copyName = NewIniCopyName(target);
    code = copy.Open(copyName, platform::File::Mode::CreateNew, platform::File::Share::None);
    if (platform::KindOf(code) != platform::ErrorKind::AlreadyExists) break;
  }
  if (code != 0) Fail(code, target);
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
