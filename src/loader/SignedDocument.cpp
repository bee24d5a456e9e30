#include "loader/SignedDocument.h"

#include <chrono>
#include <vector>

#include "base/Base64.h"
#include "base/Path.h"
#include "base/TextUtf.h"
#include "config/DownloaderConfigU.h"
#include "config/FolderU.h"
#include "loader/EAppExceptionU.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "platform/PrivateFile.h"
#include "transfer/FileDownLoaderU.h"
#include "transfer/TrustedKeys.h"

namespace {

using signing::Failure;

const char *const kReleasesFolder = "ZOV\\Hauler\\Releases";
const char *const kRecordHeader = "haulo-accepted-release 1";
constexpr size_t kMaxRecordSize = 4096;

std::string Number(uint64_t n) { return std::to_string(n); }

// The reason a statement was refused, as the user reads it.
std::string Reason(const signing::EStatementError &e) {
  switch (e.Kind()) {
  case Failure::Malformed:
    return "署名ファイルの形式が正しくありません (" + e.Detail() + ")。";
  case Failure::NoTrustedKey:
    return "信頼する鍵のファイル trusted.pub に鍵がありません。";
  case Failure::UnknownKey:
    return "署名した鍵 (鍵 ID " + e.Detail() + ") は trusted.pub にありません。";
  case Failure::BadSignature:
    return "署名が鍵 " + e.Detail() + " のものと一致しません。署名ファイルが署名の後で書き換えられています。";
  case Failure::OtherDocument:
    return "署名は別の構成ファイル " + e.Detail() + " のものです。";
  case Failure::ChangedDocument:
    return "構成ファイルの内容が署名と一致しません。構成ファイルが署名の後で書き換えられています。";
  case Failure::Expired:
    return "署名の有効期限 " + e.Detail() + " を過ぎています。";
  }
  return e.Message();
}

// The first line of a message, for a reason that fits on one.
std::string FirstLine(const std::string &text) { return text.substr(0, text.find_first_of("\r\n")); }

void RemoveWorkFile(const std::string &path) {
  if (platform::FileExists(path)) platform::RemoveFile(path);
}

bool IsUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string DecodeUnreserved(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0 && IsUnreserved(static_cast<char>(hi * 16 + lo))) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string RecordText(const std::string &key, const AcceptedRelease &release) {
  return std::string(kRecordHeader) + "\naddress " + key + "\nserial " + Number(release.Serial) + "\nsha256 " +
         release.Sha256 + "\n";
}

} // namespace

const char *const kUnverifiedSuffix = ".~unverified";

std::string AcceptedReleaseKey(std::string_view documentUrl) {
  std::string text = AsciiLower(documentUrl);
  text = text.substr(0, text.find_first_of("?#"));
  std::string scheme;
  const size_t schemeEnd = text.find("://");
  if (schemeEnd != std::string::npos) {
    scheme = text.substr(0, schemeEnd);
    text.erase(0, schemeEnd + 3);
  }
  for (char &c : text)
    if (c == '\\') c = '/';
  const size_t pathStart = text.find('/');
  std::string authority = text.substr(0, pathStart);
  const std::string path = pathStart == std::string::npos ? std::string() : text.substr(pathStart);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  const auto dropPort = [&](const char *port) {
    const std::string suffix = port;
    if (authority.size() > suffix.size() && authority.compare(authority.size() - suffix.size(), suffix.size(), suffix) == 0)
      authority.erase(authority.size() - suffix.size());
  };
  if (scheme == "http") dropPort(":80");
  if (scheme == "https") dropPort(":443");
  if (!authority.empty() && authority.back() == '.') authority.pop_back();
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string segment = DecodeUnreserved(path.substr(start, end - start));
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string key = authority;
  for (const std::string &segment : segments) key += "/" + segment;
  return key;
}

std::string AcceptedReleasePath(std::string_view documentUrl) {
  const std::string data = GetSpecialFolder(csidl::LocalAppData);
  if (data.empty())
    RaiseSignatureError("受け入れた版を記録するフォルダー (ユーザーのアプリケーション データ) がありません。",
                        std::string(documentUrl));
  const std::string key = AcceptedReleaseKey(documentUrl);
  // A file name of the key's digest, in the characters every file system takes.
  const TBytes bytes = DecodeBase64(signing::Sha256Base64(key));
  static const char digits[] = "0123456789abcdef";
  std::string name;
  for (size_t i = 0; i < 16; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    name += digits[b >> 4];
    name += digits[b & 15];
  }
  return path::Join(path::Join(data, path::FromDocument(kReleasesFolder)), name + ".release");
}

std::optional<AcceptedRelease> ReadAcceptedRelease(std::string_view documentUrl) {
  const std::string path = AcceptedReleasePath(documentUrl);
  if (!platform::FileExists(path) && !platform::DirectoryExists(path)) return std::nullopt;
  std::string bytes, error;
  if (!ReadBoundedFile(path, kMaxRecordSize, bytes, error))
    RaiseSignatureError("受け入れた版の記録を読み込めません: " + error, path);
  const std::string key = AcceptedReleaseKey(documentUrl);
  const std::string prefix = std::string(kRecordHeader) + "\naddress " + key + "\nserial ";
  AcceptedRelease release;
  bool ok = bytes.compare(0, prefix.size(), prefix) == 0;
  if (ok) {
    size_t i = prefix.size();
    const size_t digits = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - digits < 18)
      release.Serial = release.Serial * 10 + static_cast<uint64_t>(bytes[i++] - '0');
    release.Sha256 = bytes.substr(std::min(bytes.size(), i + 8), 44);
    ok = i > digits && release.Serial > 0 && bytes.compare(i, 8, "\nsha256 ") == 0 &&
         release.Sha256.size() == 44 && RecordText(key, release) == bytes;
  }
  if (!ok) RaiseSignatureError("受け入れた版の記録を読み取れません。", path);
  return release;
}

void WriteAcceptedRelease(std::string_view documentUrl, const AcceptedRelease &release) {
  const std::string path = AcceptedReleasePath(documentUrl);
  uint32_t rc = platform::CreatePrivateFolderTree(path::DirectoryOf(path));
  if (rc == 0) rc = platform::WritePrivateFile(path, RecordText(AcceptedReleaseKey(documentUrl), release));
  if (rc != 0) RaiseSignatureError("受け入れた版を記録できません: " + platform::SysErrorMessage(rc), path);
}

void FetchSignedDocument(TFileDownLoader &downloader, const std::string &url, const std::string &localPath,
                         const std::string &documentName, const std::vector<signing::PublicKey> &keys,
                         const TDownloadOption &option) {
  const std::string workDocument = localPath + kUnverifiedSuffix;
  const std::string workStatement = localPath + std::string(signing::kStatementSuffix) + kUnverifiedSuffix;
  const std::string statementUrl = url + std::string(signing::kStatementSuffix);
  // A file that trusts no key admits no document: nothing is fetched.
  if (keys.empty()) RaiseSignatureError("信頼する鍵のファイル trusted.pub に鍵がありません。", TrustedKeysPath());
  // What a killed run left under the work names is never read.
  RemoveWorkFile(workDocument);
  RemoveWorkFile(workStatement);
  try {
    if (!downloader.DownloadFile(url, workDocument, &option, false))
      RaiseSignatureError("サーバーが構成ファイルを送りませんでした (304)。", url);
    TDownloadOption statementOption;
    statementOption.FMaxSize = static_cast<int64_t>(signing::kMaxStatementSize);
    statementOption.FRetryCount = option.FRetryCount;
    try {
      if (!downloader.DownloadFile(statementUrl, workStatement, &statementOption, false))
        RaiseSignatureError("サーバーが署名ファイルを送りませんでした (304)。", statementUrl);
    } catch (const EAppException &e) {
      if (e.ErrorCode() == kSignatureErrorCode) throw;
      if (e.ErrorCode() >= 100 && e.ErrorCode() <= 599)
        RaiseSignatureError("署名ファイルを取得できません (HTTP " + std::to_string(e.ErrorCode()) + ")。", statementUrl);
      RaiseSignatureError("署名ファイルを取得できません: " + FirstLine(e.Message()), statementUrl);
    } catch (const EDownloadSizeError &) {
      RaiseSignatureError("署名ファイルが " + std::to_string(signing::kMaxStatementSize) + " バイトより大きいため、署名ファイルではありません。",
                          statementUrl);
    } catch (const Exception &e) {
      RaiseSignatureError("署名ファイルを取得できません: " + FirstLine(e.Message()), statementUrl);
    }

    std::string document, statement, error;
    if (!ReadBoundedFile(workDocument, static_cast<size_t>(option.FMaxSize > 0 ? option.FMaxSize : kMaxConfigDocumentBytes), document, error))
      throw EOSError(workDocument + ": " + error, 0);
    if (!ReadBoundedFile(workStatement, signing::kMaxStatementSize, statement, error))
      RaiseSignatureError("署名ファイルを読み込めません: " + error, workStatement);

    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    signing::SignedStatement accepted;
    try {
      accepted = signing::VerifyStatement(statement, documentName, document, keys, now);
    } catch (const signing::EStatementError &e) {
      RaiseSignatureError(Reason(e), url);
    }
    const signing::Statement &s = accepted.Body;
    const std::optional<AcceptedRelease> before = ReadAcceptedRelease(url);
    if (before && s.Serial < before->Serial)
      RaiseSignatureError("この構成ファイルの通し番号 " + Number(s.Serial) + " は、このパソコンがすでに受け入れた通し番号 " +
                              Number(before->Serial) + " より古いものです。古い版には戻せません。",
                          url);
    if (before && s.Serial == before->Serial && s.Sha256 != before->Sha256)
      RaiseSignatureError("通し番号 " + Number(s.Serial) +
                              " の構成ファイルとして、このパソコンがすでに受け入れたものとは別の内容が配布されています。",
                          url);
    if (!before || s.Serial > before->Serial) WriteAcceptedRelease(url, {s.Serial, s.Sha256});
    // The bytes that were verified, not the work file again.
    platform::CheckOS(platform::WritePrivateFile(localPath, document), localPath);
  } catch (...) {
    RemoveWorkFile(workDocument);
    RemoveWorkFile(workStatement);
    throw;
  }
  RemoveWorkFile(workDocument);
  RemoveWorkFile(workStatement);
}

void RequirePinnedFiles(const TDownloaderConfig &config, const std::string &url) {
  for (const auto *list : {&config.FileList(), &config.SelfUpdList()})
    for (const TFileInfo &entry : *list)
      if (entry.HashValue.empty())
        RaiseSignatureError("署名付きの構成ファイルで、ファイル " + entry.LocalPath +
                                " に Hash がありません。ハッシュのないファイルは署名では守れません。",
                            url);
}
