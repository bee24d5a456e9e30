/*
 * Loads the trusted public keys from one fixed path and guards that path against writes. The guard
 * compares a target's file name and folder with the key file's, while the loader tells an absent
 * file, which gives nullopt, from one that is there but unusable, which raises. Load failures and
 * refused writes both leave as EAppException with the same code and differ in their text.
 */
#include "transfer/TrustedKeys.h"

#include <filesystem>
#include <system_error>

#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"

namespace fs = std::filesystem;

namespace {

const char *const kText6010 = "構成ファイルの署名を確認できないため、更新を中止しました。";
const char *const kTextKeysWritten =
    "この更新は、信頼する鍵のファイル trusted.pub を書き換えようとしています。"
    "trusted.pub は更新では置き換えられません。管理者が置き換えてください。";

bool IsWindowsStyle() { return path::NativeStyle() == path::Style::Windows; }

// The name Windows stores a file under: without a stream name, without
// trailing dots and blanks, and compared without regard to letter case.
std::string StoredName(std::string name) {
  if (!IsWindowsStyle()) return name;
  const size_t colon = name.find(':');
  // "trusted.pub:x" names a stream of trusted.pub, so everything from the first colon goes. This
  // must come before the trimming, which looks only at the end.
  if (colon != std::string::npos) name.erase(colon);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return AsciiLower(name);
}

bool SameFile(const fs::path &a, const fs::path &b) {
  std::error_code ec;
  // A missing path or a failed lookup counts as a different file; errors are reported through ec,
  // so they are not thrown.
  if (!fs::exists(a, ec) || !fs::exists(b, ec)) return false;
  const bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

} // namespace

bool ReadBoundedFile(const std::string &path, size_t limit, std::string &bytes, std::string &error) {
  bytes.clear();
  platform::File file;
  if (const uint32_t rc = file.Open(path, platform::File::Mode::Read, platform::File::Share::Read)) {
    error = platform::SysErrorMessage(rc);
    return false;
  }
  char buffer[4096];
  for (;;) {
    size_t done = 0;
    if (const uint32_t rc = file.Read(buffer, sizeof buffer, done)) {
      error = platform::SysErrorMessage(rc);
      return false;
    }
    if (done == 0) break;
    bytes.append(buffer, done);
    // Checked after each block, so a huge file is dropped at most 4096 bytes past the limit. A
    // file of exactly the limit passes.
    if (bytes.size() > limit) {
      error = "larger than " + std::to_string(limit) + " bytes";
      return false;
    }
  }
  return true;
}

void RaiseSignatureError(const std::string &reason, const std::string &where) {
  throw EAppException(std::string(kText6010) + "\r\n" + reason + "\r\n\r\n" + where, kSignatureErrorCode);
}

std::string TrustedKeysPath() { return path::Join(GetProgramFolder(), signing::kTrustedKeysName); }

std::optional<std::vector<signing::PublicKey>> LoadTrustedKeys() {
  const std::string keys = TrustedKeysPath();
  // A directory of that name is not taken for absence: it goes on to the read instead of counting
  // as no keys.
  if (!platform::FileExists(keys) && !platform::DirectoryExists(keys)) return std::nullopt;
  std::string bytes, error;
  if (!ReadBoundedFile(keys, signing::kMaxTrustedKeysSize, bytes, error))
    RaiseSignatureError("信頼する鍵のファイルを読み込めません: " + error, keys);
  try {
    return signing::ParseTrustedKeys(bytes);
  } catch (const signing::EKeyError &e) {
    RaiseSignatureError("信頼する鍵のファイルに鍵として読めない行があります (" + e.Message() + ")。", keys);
  }
}

bool IsTrustedKeysFile(const std::string &target) {
  const fs::path keys = Utf8Path(TrustedKeysPath());
  // Made absolute as the system does it (Windows: a drive-relative path,
  // trailing dots and blanks), then judged by name and folder.
  const fs::path file = Utf8Path(path::Absolute(target));
  const std::string name = PathUtf8(file.filename());
  // For a matching name the folders decide, compared as the file system sees them, so links to the
  // program folder and targets that do not exist yet are covered.
  if (StoredName(name) == StoredName(std::string(signing::kTrustedKeysName)))
    return SameFile(file.parent_path(), keys.parent_path());
  // A short name stands for the long one only where such a file exists.
  return IsWindowsStyle() && name.find('~') != std::string::npos && SameFile(file, keys);
}

void RefuseTrustedKeysTarget(const std::string &path) {
  if (!IsTrustedKeysFile(path)) return;
  throw EAppException(std::string(kTextKeysWritten) + "\r\n\r\n" + path, kSignatureErrorCode);
}
