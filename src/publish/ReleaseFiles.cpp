/*
 * Wraps the platform's file calls for publishing: hashes, sizes, write times, link checks and ZIP
 * archives on disk. Failed calls passed to CheckOS end in an exception, while the link listing and
 * the permission query take a std::error_code and answer through their result. The ZIP source
 * fixes its size when it opens and checks reads against it. The sink tracks the archive's length
 * itself: Append raises it, Truncate lowers it, WriteAt must stay within it, and Close comes last.
 */
#include "publish/ReleaseFiles.h"

#include <filesystem>
#include <cstdio>

#include "base/Base64.h"
#include "base/TextUtf.h"
#include "base/Path.h"
#include "platform/ArchiveFiles.h"
#include "platform/FileStream.h"
#include "platform/OsError.h"
#include "Utils/Util.SecurityU.h"

namespace publish {

using platform::CheckOS;

// Rethrows with the path put in front of the message and the error code kept, so callers can still
// tell the causes apart.
std::unique_ptr<TStream> OpenToRead(const std::string &path) {
  try {
    return std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
  } catch (const EOSError &e) {
    throw EOSError(path + ": " + e.Message(), e.ErrorCode());
  }
}

std::string FileHash(const std::string &path) {
  TSHA256 sha;
  sha.Initialize();
  const std::unique_ptr<TStream> stream = OpenToRead(path);
  return EncodeBase64(sha.Hash(*stream));
}

int64_t SizeOfFile(const std::string &path) {
  int64_t size = 0;
  CheckOS(platform::FileSize(path, size), path);
  return size;
}

Seconds FileTimeOf(const std::string &path) {
  platform::FileTime time;
  CheckOS(platform::GetFileLastWriteTime(path, time), path);
  // Floor, not a cast, so times before 1970 also round down: 0.5 s before the epoch becomes -1,
  // not 0.
  return std::chrono::floor<std::chrono::seconds>(time);
}

void SetFileTime(const std::string &path, Seconds time) {
  CheckOS(platform::SetFileLastWriteTime(path, std::chrono::time_point_cast<platform::FileTime::duration>(time)),
          path);
}

std::string TimeText(Seconds time) {
  using namespace std::chrono;
  // The whole days give the date and the remainder since midnight gives the clock time.
  const sys_days day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> t{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(t.hours().count()),
                static_cast<int>(t.minutes().count()), static_cast<int>(t.seconds().count()));
  return text;
}

std::vector<LinkOut> LinksLeadingOut(const std::string &folder) {
  std::vector<LinkOut> links;
  const std::filesystem::path root = Utf8Path(folder);
  std::error_code ec;
  const std::filesystem::path realRoot = std::filesystem::canonical(root, ec);
  if (ec) return links;
  // Without follow_directory_symlink the walk reports a link to a folder but does not enter it, so
  // link cycles cannot trap it.
  std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which ends the walk: a dangling link must fail here without stopping the
    // loop.
    std::error_code e2;
    if (!it->is_symlink(e2)) continue;
    const std::filesystem::path real = std::filesystem::canonical(it->path(), e2);
    const std::filesystem::path relative = real.lexically_relative(realRoot);
    // Compares the whole first segment, so a target named "..data" still counts as inside. A
    // target that cannot be resolved falls through and is listed.
    if (!e2 && !relative.empty() && *relative.begin() != "..") continue;
    const std::u8string name = it->path().lexically_relative(root).generic_u8string();
    links.push_back({std::string(reinterpret_cast<const char *>(name.data()), name.size()),
                     PathUtf8(std::filesystem::read_symlink(it->path(), e2))});
  }
  return links;
}

bool InsideThroughLinks(const std::string &root, const std::string &path) {
  return platform::StaysInsideThroughLinks(path::WithoutTrailingSeparators(root), path);
}

bool IsExecutableFile(const std::string &path) {
  std::error_code ec;
  const auto perms = std::filesystem::status(Utf8Path(path), ec).permissions();
  return !ec && (perms & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

TFileZipSource::TFileZipSource(const std::string &path) {
  CheckOS(FFile.Open(path, platform::File::Mode::Read), path);
  int64_t size = 0;
  CheckOS(FFile.Size(size), path);
  FSize = static_cast<uint64_t>(size);
}

void TFileZipSource::ReadAt(uint64_t offset, void *buffer, size_t size) {
  // Compares by subtraction because offset + size could wrap. With FSize 100, offset 90 and size
  // 20, 20 > 10 throws.
  if (offset > FSize || size > FSize - offset) throw EZipError("ZIP archive is cut short");
  CheckOS(FFile.Seek(static_cast<int64_t>(offset)));
  auto *p = static_cast<char *>(buffer);
  // A read may deliver less than asked for; zero bytes means the file ended early.
  while (size > 0) {
    size_t done = 0;
    CheckOS(FFile.Read(p, size, done));
    if (done == 0) throw EZipError("ZIP archive is cut short");
    p += done;
    size -= done;
  }
}

TFileZipSink::TFileZipSink(const std::string &path) : FPath(path) {
  CheckOS(FFile.Open(path, platform::File::Mode::CreateNew), path);
}

void TFileZipSink::Append(const void *data, size_t size) {
  // WriteAt may have moved the file position, so each append seeks to the end first. FSize grows
  // only once the write has succeeded.
  CheckOS(FFile.Seek(static_cast<int64_t>(FSize)), FPath);
  CheckOS(FFile.Write(data, size), FPath);
  FSize += size;
}

void TFileZipSink::WriteAt(uint64_t offset, const void *data, size_t size) {
  if (offset > FSize || size > FSize - offset) throw EZipError("write beyond the end of the archive");
  CheckOS(FFile.Seek(static_cast<int64_t>(offset)), FPath);
  CheckOS(FFile.Write(data, size), FPath);
}

void TFileZipSink::Truncate(uint64_t size) {
  if (size >= FSize) return;
  // Truncate takes no size and cuts at the file position, so the seek must come first.
  CheckOS(FFile.Seek(static_cast<int64_t>(size)), FPath);
  CheckOS(FFile.Truncate(), FPath);
  FSize = size;
}

void TFileZipSink::Close() {
  CheckOS(FFile.Flush(), FPath);
  CheckOS(FFile.Close(), FPath);
}

} // namespace publish
