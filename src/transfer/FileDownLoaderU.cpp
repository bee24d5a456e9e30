#include "transfer/FileDownLoaderU.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/Base64.h"
#include "Utils/Util.FileOpsU.h"
#include "Utils/Util.SecurityU.h"
#include "base/Stream.h"
#include "base/TextUtf.h"
#include "loader/EAppExceptionU.h"
#include "platform/FileSystem.h"
#include "platform/File.h"
#include "platform/FileStream.h"
#include "platform/OsError.h"
#include "platform/Waits.h"

namespace {

constexpr unsigned kAttemptPauseMs = 500;
constexpr unsigned kHashPauseMs = 50;
constexpr int32_t kFileRetries = 3;

const char *const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
const char *const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

using platform::CheckOS;

// The body goes to the work file, which is created only when the body
// begins: an answer without one (a 304) leaves nothing to remove.
class TWorkFileSink : public platform::HttpBodySink {
public:
  explicit TWorkFileSink(std::string path) : FPath(std::move(path)) {}
  void Write(const void *data, size_t size) override {
    Open();
    CheckOS(FFile.Write(data, size));
  }
  void Open() {
    if (!FOpened) {
      CheckOS(FFile.Open(FPath, platform::File::Mode::CreatePrivate, platform::File::Share::Read));
      FOpened = true;
    }
  }
  void Close() { CheckOS(FFile.Close()); }

private:
  std::string FPath;
  platform::File FFile;
  bool FOpened = false;
};

bool ParseInt(const std::string &text, int &value) {
  const char *first = text.data();
  const char *last = first + text.size();
  if (first < last && *first == '+') ++first;
  if (first == last) return false;
  auto [ptr, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && ptr == last;
}

} // namespace

TFileDownLoader::TFileDownLoader() : TFileDownLoader(platform::CreateHttpClient()) {}

TFileDownLoader::TFileDownLoader(std::unique_ptr<platform::HttpClient> http) : FHttp(std::move(http)) {}

TFileDownLoader::~TFileDownLoader() = default;

bool TFileDownLoader::PrepareProxy(const std::string &) { return true; }

void TFileDownLoader::DeleteCredentials() {}

bool TFileDownLoader::DownloadFile(const std::string &url, const std::string &downloadPath,
                                   const TDownloadOption *option, bool selfUpdate) {
  const TDownloadOption defaults;
  const TDownloadOption &opt = option != nullptr ? *option : defaults;
  FHashError = false;
  int32_t failures = 0;
  for (;;) {
    FPrevReadCount = 0;
    bool prepared = false;
    bool result = false;
    try {
      prepared = PrepareProxy(url);
      if (prepared) result = DoDownload(url, downloadPath, selfUpdate, opt);
    } catch (const platform::EHttpRequestError &) {
      throw;
    } catch (const Exception &e) {
      if (e.Message().find("Proxy Authentication") != std::string::npos)
        throw EAppException("通信中にエラーが発生しました。\r\n" + e.Message(), 6001);
      ++failures;
      if (failures >= opt.FRetryCount) throw;
      platform::Pause(kAttemptPauseMs);
      continue;
    }
    if (!prepared) throw EAppException("プロキシ認証に失敗しました。", 6002);
    return result;
  }
}

bool TFileDownLoader::DoDownload(const std::string &url, const std::string &downloadPath, bool selfUpdate,
                                 const TDownloadOption &option) {
  const std::string workPath = option.FWorkDownloadPath.empty() ? downloadPath : option.FWorkDownloadPath;

  const std::string conditionPath = selfUpdate ? option.FTrueAppPath : downloadPath;
  if (selfUpdate || (option.FUpdateOnly && platform::FileExists(downloadPath))) {
    platform::FileTime written;
    CheckOS(platform::GetFileLastWriteTime(conditionPath, written));
    const auto utc = std::chrono::floor<std::chrono::milliseconds>(written);
    FHttp->SetCustomHeader("If-Modified-Since", FormatHttpDate(platform::UtcToLocal(utc)));
  } else {
    FHttp->SetCustomHeader("If-Modified-Since", "");
  }

  const std::string tempPath = workPath + ".tmp";
  FHttp->SetHandleRedirects(true);
  FHttp->SetOnReceiveData(
      [this](int64_t contentLength, int64_t readCount, bool &abort) { HandleReceiveData(contentLength, readCount, abort); });

  platform::HttpResponse response;
  {
    TWorkFileSink sink(tempPath);
    response = FHttp->Get(url, sink);
    // A 200 without a body still makes an (empty) new copy.
    if (response.StatusCode == 200) sink.Open();
    sink.Close();
  }

  switch (response.StatusCode) {
  case 200: {
    if (!VerifyHash(tempPath, option.FHash)) {
      FHashError = true;
      FRejectedCount = FPrevReadCount;
      // The download path is the work path when none is given; the copy that
      // stands there is kept, the rejected one stays in the ".tmp" file.
      if (workPath != downloadPath) DeleteFileWithRetry(workPath, kFileRetries);
      throw EAppException("プログラムのダウンロードに失敗しました。ファイルが壊れています\r\n\r\n" + tempPath, 6003);
    }
    const platform::LocalDateTime time = ParseHttpDate(response.HeaderValue("Last-Modified"));
    if (option.FBeforePlace) option.FBeforePlace();
    PlaceDownloadedFile(tempPath, downloadPath, time);
    return true;
  }
  case 304:
    DeleteFileWithRetry(tempPath, kFileRetries);
    return false;
  case 407:
    DeleteCredentials();
    FIsFirstCall = true;
    throw EAppException("プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。\r\n\r\n" + url, 407);
  default:
    DeleteFileWithRetry(tempPath, kFileRetries);
    throw EAppException("通信中にエラーが発生しました。\r\n\r\n" + url, response.StatusCode);
  }
}

bool TFileDownLoader::VerifyHash(const std::string &path, const std::string &expected) {
  if (expected.empty()) return true;
  // The file was just closed; an open that fails (a scanner holding it) is
  // tried once more after a pause.
  std::unique_ptr<TFileStream> stream;
  try {
    stream = std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
  } catch (const EOSError &) {
    platform::Pause(kHashPauseMs);
    stream = std::make_unique<TFileStream>(path, TFileStream::Mode::Read);
  }
  TSHA256 sha;
  sha.Initialize();
  const TBytes digest = sha.Hash(*stream);
  return EncodeBase64(digest) == expected;
}

void TFileDownLoader::PlaceDownloadedFile(const std::string &tempPath, const std::string &target,
                                          platform::LocalDateTime time) {
  try {
    CheckOS(platform::SetFileLastWriteTime(tempPath, platform::LocalToUtc(time)));
    if (tempPath != target) {
      const bool targetExists = platform::FileExists(target);
      if (targetExists) {
        bool readOnly = false;
        CheckOS(platform::GetFileReadOnly(target, readOnly));
        if (readOnly) CheckOS(platform::SetFileReadOnly(target, false));
      }
      CheckOS(platform::SetPlacedFilePermissions(tempPath, target));
      if (targetExists) DeleteFileWithRetry(target, kFileRetries);
      MoveFileWithRetry(tempPath, target);
    } else {
      CheckOS(platform::SetPlacedFilePermissions(tempPath, target));
    }
  } catch (...) {
    try {
      bool readOnly = false;
      if (platform::FileExists(tempPath) && platform::GetFileReadOnly(tempPath, readOnly) == 0 && readOnly)
        platform::SetFileReadOnly(tempPath, false);
      DeleteFileWithRetry(tempPath, kFileRetries);
    } catch (const Exception &) {
      // The failure of the placement is the one to report.
    }
    throw;
  }
}

void TFileDownLoader::HandleReceiveData(int64_t, int64_t readCount, bool &abort) {
  if (FOnProgress) {
    // Takes back what was counted for the copy that failed its hash check.
    if (FHashError) FPrevReadCount = FRejectedCount;
    FOnProgress(this, readCount - FPrevReadCount);
    FHashError = false;
  }
  FPrevReadCount = readCount;
  abort = false;
}

std::string FormatHttpDate(platform::LocalDateTime localTime) {
  using namespace std::chrono;
  const auto utc = floor<seconds>(platform::LocalToUtc(localTime));
  const auto day = floor<days>(utc);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> tod{utc - day};
  const weekday wd{day};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDayNames[wd.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonthNames[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()));
  return text;
}

platform::LocalDateTime ParseHttpDate(const std::string &text) {
  using namespace std::chrono;
  if (text.empty()) return platform::NowLocal();
  std::vector<std::string> tokens(1);
  for (char c : text) {
    if (c == ',' || c == ' ' || c == ':')
      tokens.emplace_back();
    else
      tokens.back() += c;
  }
  if (tokens.size() < 8) return platform::NowLocal();
  int dayNumber, yearNumber, hour, minute, second;
  if (!ParseInt(tokens[2], dayNumber) || !ParseInt(tokens[4], yearNumber) || !ParseInt(tokens[5], hour) ||
      !ParseInt(tokens[6], minute) || !ParseInt(tokens[7], second))
    return platform::NowLocal();
  const std::string monthName = AsciiUpper(tokens[3]);
  unsigned monthNumber = 0;
  for (unsigned i = 0; i < 12; ++i)
    if (monthName == kMonths[i]) monthNumber = i + 1;
  if (monthNumber == 0) return platform::NowLocal();
  if (yearNumber < 1 || yearNumber > 9999 || dayNumber < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59)
    return platform::NowLocal();
  const year_month_day ymd{year{yearNumber}, month{monthNumber}, day{static_cast<unsigned>(dayNumber)}};
  if (!ymd.ok()) return platform::NowLocal();
  const platform::UtcDateTime utc =
      time_point_cast<milliseconds>(sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second});
  return platform::UtcToLocal(utc);
}
