#include "archive/ZipExpanderU.h"

#include <cstring>
#include <random>
#include <set>
#include <string_view>

#include "archive/ZipReader.h"
#include "base/SysUtils.h"
#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "platform/ArchiveFiles.h"
#include "platform/DiskSpace.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PathRules.h"
#include "platform/Waits.h"
#include "transfer/TrustedKeys.h"
#include "base/Path.h"
#include "Utils/Util.FileOpsU.h"

namespace {

using platform::CheckOS;

constexpr int kAttempts = 3;
constexpr unsigned kAttemptWaitMs = 200;
constexpr unsigned kArchiveWaitMs = 50;
constexpr int32_t kArchiveDeleteRetries = 100;
constexpr int32_t kProgramArchiveDeleteRetries = 3;
constexpr size_t kCopyBuffer = 256 * 1024;
// An entry is written beside its target, so that the final rename never
// crosses a volume, under a name of its own: the target's name, this mark
// and eight hexadecimal digits, created new so that no file of the archive's
// or the user's is ever overwritten.
constexpr const char *kStagedMark = ".~part";
constexpr size_t kStagedDigits = 8;
constexpr int kStagedNameTries = 16;

const char *const kText6006 =
    "ZIPファイルの展開に失敗しました。\r\nシステムを終了後、再度起動してください。";
const char *const kText6008 =
    "ZIPファイルの展開に失敗しました。\r\n次のファイルを削除後、システムを再度起動してください。";

// An archive file read through the platform's file service.
class FileZipSource : public TZipSource {
public:
  explicit FileZipSource(const std::string &path) : FPath(path) {
    CheckOS(FFile.Open(path, platform::File::Mode::Read), FPath);
    int64_t size = 0;
    CheckOS(FFile.Size(size), FPath);
    FSize = static_cast<uint64_t>(size);
  }
  uint64_t Size() override { return FSize; }
  void ReadAt(uint64_t offset, void *buffer, size_t size) override {
    if (offset > FSize || size > FSize - offset) throw EZipError("ZIP archive is cut short");
    // An entry's header, name and data follow one another: no seek for those.
    if (offset != FPosition) {
      FPosition = kUnknownPosition;
      CheckOS(FFile.Seek(static_cast<int64_t>(offset)), FPath);
      FPosition = offset;
    }
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
      size_t done = 0;
      const uint32_t error = FFile.Read(p, size, done);
      if (error != 0) FPosition = kUnknownPosition;
      CheckOS(error, FPath);
      if (done == 0) throw EZipError("ZIP archive is cut short");
      p += done;
      size -= done;
      FPosition += done;
    }
  }

private:
  static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
  std::string FPath;
  platform::File FFile;
  uint64_t FSize = 0;
  uint64_t FPosition = 0; // where the file stands
};

bool IsDriveName(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

struct EntryTarget {
  std::string Path;
  bool IsFolder = false;
};

// The place of an entry below root; raises when the name would leave it.
EntryTarget ResolveEntryTarget(const std::string &root, const std::string &name) {
  std::string text = name;
  for (auto &c : text)
    if (c == '\\') c = '/';
  if (text.empty()) throw EZipError("ZIP entry without a name");
  if (text[0] == '/' || IsDriveName(text)) throw EZipError("ZIP entry name is rooted: " + name);
  EntryTarget target;
  target.IsFolder = text.back() == '/';
  std::string relative;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t next = text.find('/', pos);
    if (next == std::string::npos) next = text.size();
    const std::string segment = text.substr(pos, next - pos);
    pos = next + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") throw EZipError("ZIP entry name leaves its folder: " + name);
    if (!platform::IsAllowedEntrySegment(segment))
      throw EZipError("ZIP entry name holds characters not allowed in paths: " + name);
    if (!relative.empty()) relative += path::Separator();
    relative += segment;
  }
  if (relative.empty() && !target.IsFolder) throw EZipError("ZIP entry without a name");
  target.Path = relative.empty() ? root : path::Join(root, relative);
  if (!platform::StaysInsideThroughLinks(root, target.Path))
    throw EZipError("ZIP entry name leads out of its folder through a link: " + name);
  return target;
}

std::string StagedToken() {
  static std::mt19937 generator(std::random_device{}());
  static const char digits[] = "0123456789abcdef";
  std::string token(kStagedDigits, '0');
  for (char &c : token) c = digits[generator() & 15];
  return token;
}

// Creates the staged copy of the target and gives its name.
std::string CreateStagedCopy(const std::string &path, platform::File &out) {
  uint32_t code = 0;
  for (int attempt = 0; attempt < kStagedNameTries; ++attempt) {
    const std::string staged = path + kStagedMark + StagedToken();
    code = out.Open(staged, platform::File::Mode::CreateNew, platform::File::Share::Read);
    if (code == 0) return staged;
    if (platform::KindOf(code) != platform::ErrorKind::AlreadyExists) break;
  }
  CheckOS(code, path);
  platform::RaiseOSError(code);
}

bool IsStagedName(std::string_view name) {
  const size_t mark = name.rfind(kStagedMark);
  if (mark == std::string_view::npos || mark == 0 || name.size() - mark != std::strlen(kStagedMark) + kStagedDigits)
    return false;
  for (const char c : name.substr(mark + std::strlen(kStagedMark)))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Paths compared as the file system compares them.
std::string PathKey(const std::string &path) {
  return path::NativeStyle() == path::Style::Windows ? AsciiLower(path) : path;
}

// Removes the staged copies that a killed run left in the folders the archive
// wrote to; a file of the archive's that happens to look like one stays.
void RemoveStaleStagedCopies(const std::set<std::string> &folders, const std::set<std::string> &written) {
  std::vector<std::string> names;
  for (const std::string &folder : folders) {
    if (platform::ListFolderFiles(folder, names) != 0) continue;
    for (const std::string &name : names) {
      if (!IsStagedName(name)) continue;
      const std::string staged = path::Join(folder, name);
      if (written.count(PathKey(staged)) == 0) platform::RemoveFile(staged);
    }
  }
}

// Writes the entry beside its target and puts it in place only once all of
// it has arrived and passed its check, so that an interrupted run leaves
// either the old file or the new one.
void WriteEntry(const TZipReader &zip, size_t index, const TZipLocalHeader &header, const std::string &path,
                std::vector<char> &buffer) {
  platform::File out;
  const std::string part = CreateStagedCopy(path, out);
  try {
    auto stream = zip.OpenEntry(index, header);
    for (;;) {
      const size_t n = stream->Read(buffer.data(), buffer.size());
      if (n == 0) break;
      CheckOS(out.Write(buffer.data(), n), part);
    }
    // On the open file: no second lookup of its name, and nothing can stand
    // in its place in between.
    if (auto mode = zip.Entry(index).UnixPermissions()) CheckOS(out.SetPermissions(*mode), part);
    platform::FileTime time;
    if (platform::LocalDosTimeToFileTime(header.DosDate, header.DosTime, time)) out.SetLastWriteTime(time);
    CheckOS(out.Close(), part);
    CheckOS(platform::ReplaceFileWith(part, path), path);
  } catch (...) {
    out.Close();
    platform::RemoveFile(part);
    throw;
  }
}

std::string EntryNameText(const std::string &bytes) {
  // Whatever the archive's flags say; bytes that are not UTF-8 become U+FFFD.
  return Utf16ToUtf8(Utf8ToUtf16(bytes));
}

// The names of the files at the archive's root, as expansion wrote them.
std::vector<std::string> RootFileNames(const std::string &archivePath) {
  FileZipSource source(archivePath);
  TZipReader zip(source);
  std::vector<std::string> names;
  for (size_t i = 0; i < zip.Count(); ++i) {
    const std::string name = EntryNameText(zip.Entry(i).Name);
    if (!name.empty() && name.find_first_of("/\\") == std::string::npos) names.push_back(name);
  }
  return names;
}

} // namespace

TZipExpander::TZipExpander(const TDownloaderConfig &config) : FConfig(config) {}

std::string TZipExpander::ArchivePath(const std::string &folder, const TFileInfo &finfo) const {
  return path::Absolute(ResolvePath(folder, finfo.LocalPath));
}

void TZipExpander::EnsureAppFolder() const {
  const std::string folder = FConfig.GetAppFolder();
  if (!platform::DirectoryExists(folder)) CheckOS(platform::CreateFolderTree(path::Absolute(folder)), folder);
}

void TZipExpander::UnzipFiles() {
  EnsureAppFolder();
  const std::string appFolder = FConfig.GetAppFolder();
  for (const TFileInfo &finfo : FConfig.FileList()) {
    if (!finfo.UnzipMode) continue;
    const std::string archive = ArchivePath(appFolder, finfo);
    ExpandArchive(archive, path::DirectoryOf(archive), kArchiveWaitMs);
  }
}

void TZipExpander::UnZipFile(const TFileInfo &finfo) {
  EnsureAppFolder();
  if (!finfo.UnzipMode) return;
  const std::string archive = ArchivePath(FConfig.GetAppFolder(), finfo);
  ExpandArchive(archive, path::DirectoryOf(archive), kArchiveWaitMs);
}

void TZipExpander::UnzipSelfFiles() {
  const std::string ownFolder = GetProgramFolder();
  const std::string workFolder = FConfig.GetDownloadFolder();
  const std::string suffix = platform::ProgramFileSuffix();
  for (const TFileInfo &finfo : FConfig.SelfUpdList()) {
    if (!finfo.UnzipMode) continue;
    const std::string archive = ArchivePath(workFolder, finfo);
    const std::string folder = path::DirectoryOf(archive);
    if (!platform::FileExists(archive)) continue;
    ExpandArchive(archive, folder, kAttemptWaitMs);
    platform::FileTime archiveTime;
    CheckOS(platform::GetFileLastWriteTime(archive, archiveTime), archive);
    const std::string stem = path::Stem(archive);
    // "Haulkit.zip" holding "Haulkit.exe" serves Linux too, where it becomes
    // the pending copy of the installed "haulkit".
    const std::string entry = platform::ProgramEntryName(RootFileNames(archive), stem);
    const std::string program = path::Join(folder, entry.empty() ? stem + suffix : entry);
    if (!platform::FileExists(program)) CheckOS(platform::ErrorCodeOf(platform::ErrorKind::NotFound), program);
    CheckOS(platform::SetFileLastWriteTime(program, archiveTime), program);
    DeleteFileWithRetry(archive, kProgramArchiveDeleteRetries);
    MoveFileWithRetry(program, path::Join(ownFolder, platform::InstalledProgramStem(ownFolder, stem) + "__" + suffix));
  }
}

bool TZipExpander::TryExpand(const std::string &archivePath, const std::string &targetFolder) {
  try {
    FileZipSource source(archivePath);
    TZipReader zip(source);
    ExtractAllEntries(zip, targetFolder);
    return true;
  } catch (const platform::EDiskSpaceError &) {
    throw;
  } catch (const EAppException &e) {
    // An archive that would write the trusted keys is refused as it stands.
    if (e.ErrorCode() == kSignatureErrorCode) throw;
  } catch (const Exception &) {
    // Every kind of failure counts; the last one is not reported.
  } catch (const std::exception &) {
  }
  return false;
}

void TZipExpander::ExpandArchive(const std::string &archivePath, const std::string &targetFolder,
                                 unsigned firstPauseMs) {
  // The first try comes at once; after a failure the three attempts follow,
  // the first after `firstPauseMs`, the others 200 ms apart.
  try {
    if (TryExpand(archivePath, targetFolder)) return;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      platform::Pause(attempt == 1 ? firstPauseMs : kAttemptWaitMs);
      if (TryExpand(archivePath, targetFolder)) return;
    }
  } catch (const platform::EDiskSpaceError &) {
    // An entry the disk cannot hold: no later attempt would find the room.
  }
  try {
    DeleteFileWithRetry(archivePath, kArchiveDeleteRetries);
  } catch (const Exception &) {
    throw EAppException(std::string(kText6008) + "\r\n\r\n" + archivePath, 6008);
  }
  throw EAppException(std::string(kText6006) + "\r\n\r\n" + archivePath, 6006);
}

void TZipExpander::ExtractAllEntries(TZipReader &zip, const std::string &targetFolder) {
  const std::string root = path::WithoutTrailingSeparators(targetFolder);
  const auto total = static_cast<int32_t>(zip.Count());
  if (FBuffer.empty()) FBuffer.resize(kCopyBuffer);
  const platform::TUmaskScope umaskOnce;
  // Before anything is written: no entry may land on the trusted keys.
  // A name that does not resolve fails below, in its turn.
  for (size_t i = 0; i < zip.Count(); ++i) {
    EntryTarget target;
    try {
      target = ResolveEntryTarget(root, EntryNameText(zip.Entry(i).Name));
    } catch (const Exception &) {
      continue;
    }
    if (!target.IsFolder) RefuseTrustedKeysTarget(target.Path);
  }
  std::set<std::string> folders;
  std::set<std::string> written;
  for (size_t i = 0; i < zip.Count(); ++i) {
    const TZipLocalHeader header = zip.ReadLocalHeader(i);
    const EntryTarget target = ResolveEntryTarget(root, EntryNameText(header.Name));
    if (target.IsFolder) {
      CheckOS(platform::CreateFolderTree(target.Path), target.Path);
      continue;
    }
    const std::string folder = path::DirectoryOf(target.Path);
    if (!platform::DirectoryExists(folder)) CheckOS(platform::CreateFolderTree(folder), folder);
    // The size the archive records is what the entry writes; a disk that
    // cannot take it ends the expansion before it is filled.
    platform::EnsureDiskSpace(folder, zip.DataSize(i, header));
    WriteEntry(zip, i, header, target.Path, FBuffer);
    folders.insert(folder);
    written.insert(PathKey(target.Path));
    if (OnProgress) OnProgress(this, total, static_cast<int32_t>(i + 1));
  }
  RemoveStaleStagedCopies(folders, written);
}

void TZipExpander::ExtractEntry(const std::string &archivePath, const std::string &entryName,
                                const std::string &folder) {
  FileZipSource source(archivePath);
  TZipReader zip(source);
  const auto index = zip.IndexOf(entryName);
  if (!index) throw EZipError("ZIP archive has no entry " + entryName);
  const TZipLocalHeader header = zip.ReadLocalHeader(*index);
  const std::string name = path::FileName(path::FromDocument(EntryNameText(header.Name)));
  const EntryTarget target = ResolveEntryTarget(path::WithoutTrailingSeparators(folder), name);
  if (target.IsFolder) throw EZipError("ZIP entry is a folder: " + entryName);
  std::vector<char> buffer(kCopyBuffer);
  platform::EnsureDiskSpace(path::DirectoryOf(target.Path), zip.DataSize(*index, header));
  WriteEntry(zip, *index, header, target.Path, buffer);
  RemoveStaleStagedCopies({path::DirectoryOf(target.Path)}, {PathKey(target.Path)});
}
