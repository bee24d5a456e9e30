/*
 * Runs TFileDownLoader against HTTP servers inside the test process, and once against nginx, and
 * checks requests, files, errors, progress and retries. A test scripts the server's answers,
 * arranges the local files, calls DownloadFile and then looks at what the server received and what
 * lies on disk. TTestDownLoader puts probes in place of the pauses, the system proxy, the stored
 * credentials, the prompt and the user's folder, so retries take no time and can be counted.
 * Unless a test sets FRetryCount, a retried failure gives two attempts with one recorded pause of
 * 500 ms between them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/ServerAddress.h"
#include "Utils/Util.SecurityU.h"
#include "loader/EAppExceptionU.h"
#include "platform/FileSystem.h"
#include "platform/OsError.h"
#include "config/FolderU.h"
#include "support/EnvVar.h"
#include "support/FolderProbe.h"
#include "support/Hex.h"
#include "support/ProxyProbes.h"
#include "support/WaitProbe.h"
#include "support/TestEnv.h"
#include "support/NginxServer.h"
#include "support/TestHttpServer.h"
#include "transfer/FileDownLoaderU.h"

using namespace std::chrono;
using testsupport::TestHttpResponse;
using testsupport::TestHttpServer;
using Fault = TestHttpResponse::Fault;

namespace {

// The same instant as kLastModifiedTime below, once as header text and once as a file time; the
// two must be changed together.
const char *const kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
const platform::FileTime kLastModifiedTime = sys_days{year{1994} / 11 / 6} + hours{8} + minutes{49} + seconds{37};

// Counts the pauses instead of waiting. The system has no proxy (each look
// at its configuration is recorded as "prepare"), and the user's data folder,
// where the credential file lives, is a temporary one.
class TTestDownLoader : public TFileDownLoader {
public:
  TTestDownLoader() = default;
  // For tests that need a client of their own, such as one with set timeouts.
  explicit TTestDownLoader(std::unique_ptr<platform::HttpClient> http) : TFileDownLoader(std::move(http)) {}

  // Every pause, also recorded among the events.
  testsupport::WaitProbe WaitLayer;
  // A short name for the probe's list of pauses in milliseconds. It refers to WaitLayer, which is
  // therefore declared first.
  std::vector<unsigned> &Waits = WaitLayer.Pauses;
  std::vector<std::string> Events; // "wait", "prepare" in the order they happened
  testsupport::SystemProxyProbe SystemProxy;
  testsupport::CredentialFileProbe Credentials;
  testsupport::CredentialPromptProbe Prompt;
  testenv::TempDir UserData;
  // Answers with the temporary folder for LocalAppData and with an empty string for other ids. It
  // reads UserData through this, so it is declared after it and destroyed before it.
  testsupport::FolderProbe Folders{[this](int32_t id) -> std::string {
    return id == csidl::LocalAppData ? UserData.Str() : std::string();
  }};
  int Prepared() const { return SystemProxy.Reads; }
  bool IsFirstCall() const { return FIsFirstCall; }
  void SetFirstCall(bool value) { FIsFirstCall = value; }

private:
  // The initializer is run for its effect: it connects the probes to Events. It stands last
  // because the probes and the list must exist by then.
  bool FRecordsEvents = [this] {
    WaitLayer.OnPause = [this](size_t, unsigned ms) { Events.push_back("wait " + std::to_string(ms)); };
    SystemProxy.OnRead = [this] { Events.push_back("prepare"); };
    return true;
  }();
};

platform::FileTime WriteTime(const std::filesystem::path &path) {
  platform::FileTime time;
  // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
  EXPECT_EQ(platform::GetFileLastWriteTime(PathUtf8(path), time), 0u);
  return time;
}

void SetWriteTime(const std::filesystem::path &path, platform::FileTime time) {
  // A failure here leaves just this helper; the calling test carries on.
  ASSERT_EQ(platform::SetFileLastWriteTime(PathUtf8(path), time), 0u);
}

// Gives each test a fresh server and an empty folder. The members are built in this order: Target
// needs Dir, and Tmp needs Target.
class FileDownLoaderTest : public ::testing::Test {
protected:
  TestHttpServer Server;
  testenv::TempDir Dir;
  std::string Target = PathUtf8(Dir / "file.bin");
  std::string Tmp = Target + ".tmp";

  // Demands the exact code and message of an EAppException. An exception of another type passes
  // through and fails the test in the framework.
  void ExpectAppError(const std::function<void()> &call, int32_t code, const std::string &message) {
    try {
      call();
      ADD_FAILURE() << "no error, expected code " << code;
    } catch (const EAppException &e) {
      EXPECT_EQ(e.ErrorCode(), code);
      EXPECT_EQ(e.Message(), message);
    }
  }
};

} // namespace

TEST_F(FileDownLoaderTest, WithoutOptionDownloadsUnconditionallyThroughTheTmpFile) {
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("new content", {{"Last-Modified", kLastModified}}));
  testenv::WriteFile(Target, "old content");
  TTestDownLoader loader;
  bool tmpSeen = false;
  // The work file exists just during the transfer, so its presence has to be noted from inside the
  // progress callback.
  loader.SetOnProgress([&](void *, int64_t) { tmpSeen = tmpSeen || platform::FileExists(Tmp); });

  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));

  EXPECT_EQ(testenv::ReadFile(Target), "new content");
  EXPECT_TRUE(tmpSeen);
  EXPECT_FALSE(platform::FileExists(Tmp));
  // The placed file takes the server's Last-Modified as its time, which a later conditional
  // request sends back.
  EXPECT_EQ(WriteTime(Target), kLastModifiedTime);
  ASSERT_EQ(Server.RequestCount(), 1u);
  const auto request = Server.Requests()[0];
  EXPECT_EQ(request.Method, "GET");
  EXPECT_FALSE(request.HasHeader("If-Modified-Since"));
  EXPECT_TRUE(loader.Waits.empty()); // no hash to check
}

TEST_F(FileDownLoaderTest, ConditionalRequestCarriesTheLocalFileTime) {
  testenv::WriteFile(Target, "local copy");
  SetWriteTime(Target, kLastModifiedTime);
  // A leftover work file must vanish even though the 304 brings no body to replace it.
  testenv::WriteFile(Tmp, "left by an earlier run");
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(304));
  TTestDownLoader loader;
  int reports = 0;
  loader.SetOnProgress([&](void *, int64_t) { ++reports; });
  TDownloadOption option;
  option.FUpdateOnly = true;

  // False means that nothing was placed; the local copy is still current.
  EXPECT_FALSE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));

  EXPECT_EQ(Server.Requests().at(0).Header("If-Modified-Since"), kLastModified);
  EXPECT_EQ(testenv::ReadFile(Target), "local copy");
  EXPECT_EQ(WriteTime(Target), kLastModifiedTime);
  EXPECT_FALSE(platform::FileExists(Tmp));
  // A 304 gives no report at all, not even the 0 with which a transfer begins.
  EXPECT_EQ(reports, 0);
}

TEST_F(FileDownLoaderTest, NotModifiedLeavesNoWorkFileBehind) {
  testenv::WriteFile(Target, "local copy");
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(304));
  TTestDownLoader loader;
  TDownloadOption option;
  option.FUpdateOnly = true;
  EXPECT_FALSE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_FALSE(platform::FileExists(Tmp));
  // Counts the folder's entries: the target alone is left, so no work file under some other name
  // stays behind either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), std::filesystem::directory_iterator()), 1);
}

TEST_F(FileDownLoaderTest, UpdateOnlyWithoutLocalFileIsUnconditional) {
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("x"));
  TTestDownLoader loader;
  TDownloadOption option;
  // The option asks for a condition, but without a local file there is no time to send and the
  // plain request must go out.
  option.FUpdateOnly = true;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_FALSE(Server.Requests().at(0).HasHeader("If-Modified-Since"));
}

// Uses one loader for both calls, because a header set on a kept client would otherwise slip into
// the next request and could turn a forced download into a 304.
TEST_F(FileDownLoaderTest, HeaderIsClearedAgainForAnUnconditionalCall) {
  testenv::WriteFile(Target, "local copy");
  Server.Enqueue("/file.bin", TestHttpResponse::WithStatus(304));
  Server.Enqueue("/file.bin", TestHttpResponse::Ok("fresh"));
  TTestDownLoader loader;
  TDownloadOption option;
  option.FUpdateOnly = true;
  EXPECT_FALSE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  const auto requests = Server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].HasHeader("If-Modified-Since"));
  EXPECT_FALSE(requests[1].HasHeader("If-Modified-Since"));
  // One client for both calls: the connection is reused.
  EXPECT_EQ(requests[0].Connection, requests[1].Connection);
}

TEST_F(FileDownLoaderTest, SelfUpdateIsConditionalOnTheInstalledProgram) {
  const std::string installed = PathUtf8(Dir / "installed.exe");
  testenv::WriteFile(installed, "program");
  SetWriteTime(installed, kLastModifiedTime);
  testenv::WriteFile(Target, "other");
  // The target is 48 hours newer than the installed program, so the header shows which of the two
  // files supplied the time.
  SetWriteTime(Target, kLastModifiedTime + hours(48));
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(304));
  TTestDownLoader loader;
  TDownloadOption option;
  option.FTrueAppPath = installed;
  // The last argument marks a self-update: the request is conditional on FTrueAppPath, although
  // FUpdateOnly is not set here.
  EXPECT_FALSE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option, true));
  EXPECT_EQ(Server.Requests().at(0).Header("If-Modified-Since"), kLastModified);
}

TEST_F(FileDownLoaderTest, SelfUpdateWithoutInstalledProgramFailsEachAttempt) {
  TTestDownLoader loader;
  TDownloadOption option;
  option.FTrueAppPath = PathUtf8(Dir / "missing.exe");
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target, &option, true), EOSError);
  // Reading the installed program's time fails before anything is sent. The single pause below
  // shows that there was nevertheless a second attempt.
  EXPECT_EQ(Server.RequestCount(), 0u);
  EXPECT_EQ(loader.Prepared(), 1); // the proxy is prepared once per downloader
  EXPECT_EQ(loader.Waits, std::vector<unsigned>{500});
}

TEST_F(FileDownLoaderTest, RefusedRequestIsTriedAsOftenAsAskedThenRaisesItsStatus) {
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(404, "no such file"));
  testenv::WriteFile(Target, "keep");
  TTestDownLoader loader;
  TDownloadOption option;
  option.FRetryCount = 3;
  const std::string url = Server.Url("/file.bin");
  ExpectAppError([&] { loader.DownloadFile(url, Target, &option); }, 404,
                 "通信中にエラーが発生しました。\r\n\r\n" + url);
  EXPECT_EQ(Server.RequestCount(), 3u);
  // Three attempts have two pauses between them; none follows the last one.
  EXPECT_EQ(loader.Waits, (std::vector<unsigned>{500, 500}));
  // The proxy is looked up once, before the first attempt, and not again after a 404.
  EXPECT_EQ(loader.Events,
            (std::vector<std::string>{"prepare", "wait 500", "wait 500"}));
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
  // The body of the refused answer is not kept as a work file, unlike that of a 407.
  EXPECT_FALSE(platform::FileExists(Tmp));
}

TEST_F(FileDownLoaderTest, NumberOfAttempts) {
  struct Case {
    int32_t retryCount;
    // Counts below 1 still give one attempt: -5, 0 and 1 all lead to a single request.
    size_t attempts;
  } cases[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {4, 4}};
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(500));
  // The server counts over the whole test, so each case is measured as the difference from the
  // count before it.
  size_t before = 0;
  for (const auto &c : cases) {
    TTestDownLoader loader;
    TDownloadOption option;
    option.FRetryCount = c.retryCount;
    EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target, &option), EAppException);
    EXPECT_EQ(Server.RequestCount() - before, c.attempts) << c.retryCount;
    before = Server.RequestCount();
  }
}

TEST_F(FileDownLoaderTest, OnlyStatus200IsSuccess) {
  // Other 2xx codes are failures too: a 206, for instance, would bring just part of the file.
  for (int status : {201, 204, 206, 403, 503}) {
    TestHttpServer server;
    // A 204 answer has no body by definition, so none is scripted for it.
    server.SetResponse("/f", TestHttpResponse::WithStatus(status, status == 204 ? "" : "body"));
    TTestDownLoader loader;
    TDownloadOption option;
    option.FRetryCount = 1;
    ExpectAppError([&] { loader.DownloadFile(server.Url("/f"), Target, &option); }, status,
                   "通信中にエラーが発生しました。\r\n\r\n" + server.Url("/f"));
    EXPECT_FALSE(platform::FileExists(Target));
    EXPECT_FALSE(platform::FileExists(Tmp));
  }
}

TEST_F(FileDownLoaderTest, ProxyRefusalDeletesCredentialsAndKeepsTheAnswer) {
  Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(407, "proxy says no"));
  TTestDownLoader loader;
  const std::string url = Server.Url("/file.bin");
  ExpectAppError([&] { loader.DownloadFile(url, Target); }, 407,
                 "プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。\r\n\r\n" + url);
  EXPECT_EQ(Server.RequestCount(), 2u);
  // One deletion for each of the two attempts, so refused credentials are not offered again.
  EXPECT_EQ(loader.Credentials.Deletes, 2);
  EXPECT_EQ(loader.Prepared(), 2); // prepared again after the first 407
  // The flag is set again after the refusal, which makes the next attempt look up the proxy anew.
  EXPECT_TRUE(loader.IsFirstCall());
  // After a 407 the work file stays and holds the proxy's answer, while the target is not created.
  EXPECT_EQ(testenv::ReadFile(Tmp), "proxy says no");
  EXPECT_FALSE(platform::FileExists(Target));
}

TEST_F(FileDownLoaderTest, CancelledProxyPromptIsNotRetried) {
  TestHttpServer proxy;
  // Whatever is asked, this proxy demands a login, which leads to the prompt.
  proxy.SetHandler([](const testsupport::RecordedRequest &) {
    return TestHttpResponse::WithStatus(407).Header("Proxy-Authenticate", "Basic realm=\"proxy\"");
  });
  TTestDownLoader loader;
  loader.SystemProxy.Manual("127.0.0.1:" + std::to_string(proxy.Port()));
  loader.Prompt.Cancel();
  // Cancelling ends the call with code 6002 at once. The counts below show one look at the proxy
  // settings, one prompt and no request to the real server.
  ExpectAppError([&] { loader.DownloadFile(Server.Url("/file.bin"), Target); }, 6002, "プロキシ認証に失敗しました。");
  EXPECT_EQ(loader.Prepared(), 1);
  EXPECT_EQ(loader.Prompt.Shown.size(), 1u);
  EXPECT_EQ(proxy.RequestCount(), 1u); // the probe's HEAD
  EXPECT_EQ(Server.RequestCount(), 0u);
  EXPECT_TRUE(loader.IsFirstCall());
  // Nothing was entered, so nothing may be stored.
  EXPECT_EQ(loader.Credentials.Writes, 0);
}

TEST_F(FileDownLoaderTest, ProxyProbeFailureIsNotRetried) {
  TestHttpServer proxy;
  // A 405 is neither consent nor a demand for a login, so the probe of the proxy ends in error
  // 6001.
  proxy.SetHandler([](const testsupport::RecordedRequest &) { return TestHttpResponse::WithStatus(405); });
  TTestDownLoader loader;
  loader.SystemProxy.Manual("127.0.0.1:" + std::to_string(proxy.Port()));
  ExpectAppError([&] { loader.DownloadFile(Server.Url("/file.bin"), Target); }, 6001,
                 "通信中にエラーが発生しました。\r\nReceive HTTP Error in Proxy Authentication.  405 : Method Not Allowed");
  EXPECT_EQ(loader.Prepared(), 1);
  EXPECT_TRUE(loader.Waits.empty());
  // Other words, or another case, are retried like any error.
  TTestDownLoader other;
  // The same two words in lower case are not recognised as the final kind of error, and the two
  // preparations below show the second attempt.
  other.SystemProxy.ReadError = "proxy authentication went wrong";
  EXPECT_THROW(other.DownloadFile(Server.Url("/file.bin"), Target), Exception);
  EXPECT_EQ(other.Prepared(), 2);
}

TEST_F(FileDownLoaderTest, HashIsCheckedInBase64AndCaseSensitively) {
  const std::string body = "the published bytes";
  const std::string good = Sha256Base64(body);
  std::string otherCase = good;
  // Swaps the case of each letter, giving a text that equals the hash except for case.
  for (char &c : otherCase) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  // Guards the test itself: a hash without letters would come out unchanged and prove nothing.
  ASSERT_NE(otherCase, good);
  Server.SetResponse("/file.bin", TestHttpResponse::Ok(body));
  {
    TTestDownLoader loader;
    TDownloadOption option;
    option.FHash = good;
    EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
    EXPECT_EQ(testenv::ReadFile(Target), body);
    EXPECT_TRUE(loader.Waits.empty()); // nothing held the file: no pause before the check
  }
  // The swapped case, a trailing blank and plain nonsense must all fail, so the text is compared
  // exactly, without trimming.
  for (const std::string &bad : {otherCase, good + " ", std::string("not a hash")}) {
    // Written anew for each round, so that the check below speaks for this round alone.
    testenv::WriteFile(Target, "installed");
    TTestDownLoader loader;
    TDownloadOption option;
    option.FHash = bad;
    // The message names the work file, where the rejected bytes can be found.
    ExpectAppError([&] { loader.DownloadFile(Server.Url("/file.bin"), Target, &option); }, 6003,
                   "プログラムのダウンロードに失敗しました。ファイルが壊れています\r\n\r\n" + Tmp);
    EXPECT_EQ(testenv::ReadFile(Target), "installed");
    EXPECT_EQ(testenv::ReadFile(Tmp), body); // the rejected copy stays
    EXPECT_EQ(loader.Waits, std::vector<unsigned>{500});
  }
}

TEST_F(FileDownLoaderTest, ProgressTakesBackTheBytesOfARejectedCopy) {
  const std::string good(100000, 'g');
  const std::string bad(100000, 'b');
  // The first copy has the right length but the wrong content, so the hash check and not the
  // transfer rejects it.
  Server.Enqueue("/file.bin", TestHttpResponse::Ok(bad));
  Server.Enqueue("/file.bin", TestHttpResponse::Ok(good));
  TTestDownLoader loader;
  std::vector<int64_t> deltas;
  std::vector<size_t> attemptStarts;
  loader.SetOnProgress([&](void *sender, int64_t delta) {
    EXPECT_EQ(sender, &loader);
    deltas.push_back(delta);
  });
  TDownloadOption option;
  option.FHash = Sha256Base64(good);
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));

  // At least four reports: the opening 0, some of the first copy, the deduction, and some of the
  // second copy.
  ASSERT_GE(deltas.size(), 4u);
  EXPECT_EQ(deltas[0], 0);
  // The first report of the second attempt: minus the rejected length.
  auto negative = std::find_if(deltas.begin(), deltas.end(), [](int64_t d) { return d < 0; });
  ASSERT_NE(negative, deltas.end());
  EXPECT_EQ(*negative, -static_cast<int64_t>(bad.size()));
  // The reports before the deduction add up to the whole rejected copy, 100000. Taking that back
  // and adding the second copy leaves 100000 in total, the size of one file.
  EXPECT_EQ(std::accumulate(deltas.begin(), negative, int64_t{0}), static_cast<int64_t>(bad.size()));
  EXPECT_TRUE(std::all_of(negative + 1, deltas.end(), [](int64_t d) { return d >= 0; }));
  EXPECT_EQ(std::accumulate(deltas.begin(), deltas.end(), int64_t{0}), static_cast<int64_t>(good.size()));
  EXPECT_EQ(testenv::ReadFile(Target), good);
}

TEST_F(FileDownLoaderTest, PartialBytesOfAFailedAttemptStayCounted) {
  TestHttpResponse dropped = TestHttpResponse::Ok(std::string(1000, 'x'));
  dropped.FaultKind = Fault::DropMidBody;
  // The connection breaks after 300 of the announced 1000 bytes.
  dropped.FaultAfterBytes = 300;
  Server.Enqueue("/file.bin", dropped);
  Server.Enqueue("/file.bin", TestHttpResponse::Ok(std::string(1000, 'y')));
  TTestDownLoader loader;
  int64_t sum = 0;
  int64_t lowest = 0;
  loader.SetOnProgress([&](void *, int64_t delta) {
    sum += delta;
    lowest = std::min(lowest, delta);
  });
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  // No negative report occurs: unlike a copy rejected by its hash, a broken transfer is not taken
  // back.
  EXPECT_EQ(lowest, 0);
  // 300 bytes of the broken attempt plus 1000 of the complete one.
  EXPECT_EQ(sum, 1300);
  EXPECT_EQ(testenv::ReadFile(Target), std::string(1000, 'y'));
}

TEST_F(FileDownLoaderTest, ProgressIsAStreamOfDeltasSummingToTheSize) {
  // 3145745 bytes: large enough to arrive in several pieces, and the odd 17 leave an uneven last
  // one.
  const std::string body(3 * 1024 * 1024 + 17, 'z');
  Server.SetResponse("/file.bin", TestHttpResponse::Ok(body));
  TTestDownLoader loader;
  std::vector<int64_t> deltas;
  loader.SetOnProgress([&](void *, int64_t delta) { deltas.push_back(delta); });
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  // The opening 0 and at least two pieces, so the body is not reported in one lump at the end.
  ASSERT_GE(deltas.size(), 3u);
  EXPECT_EQ(deltas.front(), 0);
  EXPECT_EQ(std::accumulate(deltas.begin(), deltas.end(), int64_t{0}), static_cast<int64_t>(body.size()));
  EXPECT_EQ(std::filesystem::file_size(Target), body.size());
}

TEST_F(FileDownLoaderTest, EmptyBodyMakesAnEmptyFile) {
  Server.SetResponse("/file.bin", TestHttpResponse::Ok(""));
  testenv::WriteFile(Target, "old");
  TTestDownLoader loader;
  std::vector<int64_t> deltas;
  loader.SetOnProgress([&](void *, int64_t delta) { deltas.push_back(delta); });
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  // An empty body is a valid file and replaces the old content.
  EXPECT_EQ(testenv::ReadFile(Target), "");
  // The opening report comes even when no bytes follow it.
  EXPECT_EQ(deltas, std::vector<int64_t>{0});
}

TEST_F(FileDownLoaderTest, LastModifiedThatIsNotUnderstoodGivesThePlacingTime) {
  struct Case {
    // Two older HTTP date forms, a word, a day that does not exist and no header at all. None of
    // them may fail the download.
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {{{"Last-Modified", "Sunday, 06-Nov-94 08:49:37 GMT"}}},
      {{{"Last-Modified", "Sun Nov  6 08:49:37 1994"}}},
      {{{"Last-Modified", "yesterday"}}},
      {{{"Last-Modified", "Sun, 31 Feb 1994 08:49:37 GMT"}}},
      {{}},
  };
  for (const auto &c : cases) {
    TestHttpServer server;
    server.SetResponse("/f", TestHttpResponse::Ok("body", c.headers));
    TTestDownLoader loader;
    // File times can be coarser than the clock, so the accepted span is widened by a second at
    // both ends.
    const auto before = floor<seconds>(system_clock::now()) - seconds(1);
    EXPECT_TRUE(loader.DownloadFile(server.Url("/f"), Target));
    const auto after = system_clock::now() + seconds(1);
    const auto time = WriteTime(Target);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(testenv::ReadFile(Target), "body");
  }
}

TEST_F(FileDownLoaderTest, LowerCaseMonthIsUnderstood) {
  // Differs from the usual header just in the small "n" of the month.
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("b", {{"Last-Modified", "Sun, 06 nov 1994 08:49:37 GMT"}}));
  TTestDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  EXPECT_EQ(WriteTime(Target), kLastModifiedTime);
}

TEST_F(FileDownLoaderTest, ReadOnlyTargetIsReplaced) {
  testenv::WriteFile(Target, "old");
  // Windows refuses to overwrite a file with this attribute, so the loader has to deal with it
  // before placing the new one.
  ASSERT_EQ(platform::SetFileReadOnly(Target, true), 0u);
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("new"));
  TTestDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target));
  EXPECT_EQ(testenv::ReadFile(Target), "new");
  // Starts as true, so that the false below must come from the call.
  bool readOnly = true;
  ASSERT_EQ(platform::GetFileReadOnly(Target, readOnly), 0u);
  // The new file does not inherit the attribute, and later updates meet an ordinary file.
  EXPECT_FALSE(readOnly);
}

TEST_F(FileDownLoaderTest, WorkPathHoldsTheTmpFile) {
  const std::string work = PathUtf8(Dir / "work.bin");
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("staged"));
  TTestDownLoader loader;
  bool workTmpSeen = false, targetTmpSeen = false;
  loader.SetOnProgress([&](void *, int64_t) {
    // Both possible places are watched during the transfer, since the work file is gone once the
    // call returns.
    workTmpSeen = workTmpSeen || platform::FileExists(work + ".tmp");
    targetTmpSeen = targetTmpSeen || platform::FileExists(Tmp);
  });
  TDownloadOption option;
  // Moves the work file away from the target: it is now this path with ".tmp" added.
  option.FWorkDownloadPath = work;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_TRUE(workTmpSeen);
  EXPECT_FALSE(targetTmpSeen);
  EXPECT_EQ(testenv::ReadFile(Target), "staged");
  EXPECT_FALSE(platform::FileExists(work + ".tmp"));
}

TEST_F(FileDownLoaderTest, HashMismatchDeletesAFileAtASeparateWorkPath) {
  const std::string work = PathUtf8(Dir / "work.bin");
  // This file lies at the work path itself, without ".tmp", and is not what the download writes
  // to.
  testenv::WriteFile(work, "stale work copy");
  testenv::WriteFile(Target, "installed");
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("bytes"));
  TTestDownLoader loader;
  TDownloadOption option;
  option.FWorkDownloadPath = work;
  option.FHash = Sha256Base64("other bytes");
  option.FRetryCount = 1;
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target, &option), EAppException);
  // After the mismatch the stale copy is deleted, so it cannot be taken for a good download. The
  // rejected bytes stay in the ".tmp" file, and the installed target is untouched.
  EXPECT_FALSE(platform::FileExists(work));
  EXPECT_EQ(testenv::ReadFile(work + ".tmp"), "bytes");
  EXPECT_EQ(testenv::ReadFile(Target), "installed");
}

TEST_F(FileDownLoaderTest, RedirectIsFollowed) {
  Server.SetResponse("/old.bin", TestHttpResponse::Redirect(302, "/new.bin"));
  Server.SetResponse("/new.bin", TestHttpResponse::Ok("moved", {{"Last-Modified", kLastModified}}));
  TTestDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/old.bin"), Target));
  EXPECT_EQ(testenv::ReadFile(Target), "moved");
  // The time comes from the final answer, since the redirect itself carries no date here.
  EXPECT_EQ(WriteTime(Target), kLastModifiedTime);
  EXPECT_EQ(Server.RequestCount("/new.bin"), 1u);
}

TEST_F(FileDownLoaderTest, RedirectLoopEndsInAnErrorWithTheTargetUntouched) {
  Server.SetResponse("/loop", TestHttpResponse::Redirect(302, "/loop"));
  testenv::WriteFile(Target, "keep");
  TTestDownLoader loader;
  try {
    loader.DownloadFile(Server.Url("/loop"), Target);
    ADD_FAILURE() << "no error";
  } catch (const platform::EHttpRequestError &e) {
    ADD_FAILURE() << "a redirect loop is no send/receive failure: " << e.Message();
  } catch (const Exception &) {
  }
  EXPECT_EQ(loader.Waits, std::vector<unsigned>{500}); // retried like other client errors
  // At most 11 requests in each of the two attempts, 22 together; this bounds how long a loop is
  // followed.
  EXPECT_LE(Server.RequestCount(), 2u * 11u);
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
}

// A link's run: the starter names the servers its registration allows, and a
// redirect that leads anywhere else is refused at once, for the document
// and the files alike, naming where it led; the other server is never asked.
TEST_F(FileDownLoaderTest, ALinksRunFollowsRedirectsOnlyToTheAllowedServers) {
  TestHttpServer other;
  other.SetResponse("/payload.bin", TestHttpResponse::Ok("not ours"));
  Server.SetResponse("/app/away.bin", TestHttpResponse::Redirect(302, other.Url("/payload.bin")));
  // Resolved against "/app/", this leads to "/other/x.bin": the same server, but outside the
  // allowed path.
  Server.SetResponse("/app/up.bin", TestHttpResponse::Redirect(301, "../other/x.bin"));
  // Resolves to "/app/new.bin", which lies within the allowed path, so the address must be judged
  // after the dots are worked out.
  Server.SetResponse("/app/sideways.bin", TestHttpResponse::Redirect(307, "sub/../new.bin"));
  Server.SetResponse("/app/new.bin", TestHttpResponse::Ok("moved", {{"Last-Modified", kLastModified}}));
  Server.SetResponse("/other/x.bin", TestHttpResponse::Ok("outside the path"));
  // The variable holds one allowed address per line. The second line allows just "/app/" on this
  // server, not the whole server.
  testsupport::ScopedEnvVar allow(address::kRedirectAllowVariable,
                                  "https://cdn.example/x/\n" + Server.Url("/app/") + "\n");
  testenv::WriteFile(Target, "keep");
  struct Case {
    const char *path;
    std::string target;
  } cases[] = {{"/app/away.bin", other.Url("/payload.bin")}, {"/app/up.bin", Server.Url("/other/x.bin")}};
  for (const Case &c : cases) {
    TTestDownLoader loader;
    try {
      loader.DownloadFile(Server.Url(c.path), Target);
      ADD_FAILURE() << c.path << ": no error";
    } catch (const ERedirectRefusedError &e) {
      // The message ends with the full address the redirect led to, even where the server sent a
      // relative one.
      EXPECT_EQ(e.Message(), "サーバーが別のアドレスへ転送 (リダイレクト) しましたが、転送先はリンクで許された"
                             "サーバーではないため、たどりません: " + c.target);
    }
    EXPECT_TRUE(loader.Waits.empty()) << c.path << ": not tried again";
    // The address that redirects is asked once, so the refusal ends the call without a second
    // attempt.
    EXPECT_EQ(Server.RequestCount(c.path), 1u);
  }
  EXPECT_EQ(other.RequestCount(), 0u);
  EXPECT_EQ(Server.RequestCount("/other/x.bin"), 0u);
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
  EXPECT_FALSE(std::filesystem::exists(Tmp));

  // Within the allowed path a redirect is followed.
  TTestDownLoader loader;
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/app/sideways.bin"), Target));
  EXPECT_EQ(testenv::ReadFile(Target), "moved");

  // Set but naming no server: no redirect leads anywhere allowed.
  testsupport::ScopedEnvVar none(address::kRedirectAllowVariable, std::string("\n"));
  // The redirect that was just followed is now refused by the same loader, so the variable is read
  // for each download and not kept from construction.
  EXPECT_THROW(loader.DownloadFile(Server.Url("/app/sideways.bin"), Target), ERedirectRefusedError);
}

// The same against nginx, whose redirect names the other server in full.
TEST_F(FileDownLoaderTest, ALinksRunRefusesAnNginxRedirectToAnotherServer) {
  if (!testsupport::NginxServer::Available()) GTEST_SKIP() << "needs nginx";
  TestHttpServer other;
  other.SetResponse("/app.xml", TestHttpResponse::Ok("<Config/>"));
  testenv::TempDir root;
  testenv::WriteFile(root / "kept.xml", "<Config/>");
  testsupport::NginxOptions options;
  // The first entry leads to another server, the second to the same one but out of "/sales/".
  options.Redirects = {{"/sales/app.xml", other.Url("/app.xml")}, {"/sales/kept.xml", "/kept.xml"}};
  testsupport::NginxServer nginx(root.Path(), options);
  testsupport::ScopedEnvVar allow(address::kRedirectAllowVariable, nginx.Url("/sales/"));
  TTestDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(nginx.Url("/sales/app.xml"), Target), ERedirectRefusedError);
  EXPECT_THROW(loader.DownloadFile(nginx.Url("/sales/kept.xml"), Target), ERedirectRefusedError)
      << "the same server, outside the allowed path";
  // The refusal comes before contact: the other server has seen no request at all.
  EXPECT_EQ(other.RequestCount(), 0u);
  // Without the variable (a shortcut's run) the redirect is followed.
  testsupport::ScopedEnvVar shortcut(address::kRedirectAllowVariable, std::nullopt);
  // Uses the loader from above, which was made while the variable was set; unsetting it is enough
  // to lift the restriction.
  EXPECT_TRUE(loader.DownloadFile(nginx.Url("/sales/app.xml"), Target));
  EXPECT_EQ(testenv::ReadFile(Target), "<Config/>");
  EXPECT_EQ(other.RequestCount(), 1u);
}

TEST_F(FileDownLoaderTest, ConnectionDroppedMidBodyIsRetriedAndLeavesNoPartialTmp) {
  TestHttpResponse dropped = TestHttpResponse::Ok(std::string(1000, 'x'));
  dropped.FaultKind = Fault::DropMidBody;
  dropped.FaultAfterBytes = 300;
  Server.SetResponse("/file.bin", dropped);
  testenv::WriteFile(Target, "keep");
  TTestDownLoader loader;
  // This error type is retried, unlike EHttpRequestError in the tests below: the server did
  // answer, and the break came within the body.
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target), platform::EHttpClientError);
  EXPECT_EQ(Server.RequestCount(), 2u);
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
  // The work file of each failed attempt is removed.
  EXPECT_FALSE(platform::FileExists(Tmp));
}

TEST_F(FileDownLoaderTest, ServerThatNeverAnswersIsATransportErrorNotRetried) {
  // The response is built by a lambda called on the spot, since the fault has to be set as a
  // field.
  Server.SetResponse("/file.bin", [] {
    TestHttpResponse r;
    r.FaultKind = Fault::StallBeforeResponse;
    return r;
  }());
  auto http = platform::CreateHttpClient();
  // Set by the test, so that the stalled server holds it up for a bounded time.
  http->SetTimeouts({5000, 1000});
  TTestDownLoader loader(std::move(http));
  testenv::WriteFile(Target, "keep");
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target), platform::EHttpRequestError);
  // One request and no pause: a server that gives no answer is not asked again.
  EXPECT_EQ(Server.RequestCount(), 1u);
  EXPECT_TRUE(loader.Waits.empty());
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
}

TEST_F(FileDownLoaderTest, ServerThatClosesWithoutAnAnswerIsATransportErrorNotRetried) {
  TestHttpResponse closed;
  // The server takes the request and hangs up, so the client sees neither a status nor a header.
  closed.FaultKind = Fault::CloseBeforeResponse;
  Server.SetResponse("/file.bin", closed);
  testenv::WriteFile(Target, "keep");
  TTestDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target), platform::EHttpRequestError);
  EXPECT_TRUE(loader.Waits.empty());
  // Looked up once, which together with the empty list of pauses shows that there was a single
  // attempt.
  EXPECT_EQ(loader.Prepared(), 1);
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
}

TEST_F(FileDownLoaderTest, ClosedPortIsATransportErrorNotRetried) {
  std::string url;
  {
    // Lives just long enough to give a port number. After the block nothing of this test listens
    // there, and the connection is refused.
    TestHttpServer gone;
    url = gone.Url("/file.bin");
  }
  TTestDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(url, Target), platform::EHttpRequestError);
  EXPECT_EQ(loader.Prepared(), 1);
}

TEST_F(FileDownLoaderTest, BodyLongerThanAnnouncedIsCutAtTheAnnouncedLength) {
  TestHttpResponse longer = TestHttpResponse::Ok("helloEXTRA");
  // Ten bytes are sent but five announced, so the client must stop after "hello".
  longer.AnnouncedLength = 5;
  // The excess then ends with the connection (Wine's WinHTTP may otherwise
  // wait for more on a reused one).
  longer.CloseConnection = true;
  Server.SetResponse("/file.bin", longer);
  testenv::WriteFile(Target, "keep");
  TTestDownLoader loader;
  TDownloadOption option;
  // The hash of all ten bytes must fail and the hash of the first five must pass, which shows
  // where the body was cut.
  option.FHash = Sha256Base64("helloEXTRA");
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target, &option), EAppException);
  EXPECT_EQ(testenv::ReadFile(Target), "keep");
  // The rejected copy is still there to be examined, and it holds the five bytes.
  EXPECT_EQ(testenv::ReadFile(Tmp), "hello");

  option.FHash = Sha256Base64("hello");
  EXPECT_TRUE(loader.DownloadFile(Server.Url("/file.bin"), Target, &option));
  EXPECT_EQ(testenv::ReadFile(Target), "hello");
}

TEST_F(FileDownLoaderTest, UnwritableTargetFolderFailsWithNothingWritten) {
  // A file where the folder should be: nothing can be created below it.
  testenv::WriteFile(Dir / "folder", "a file, not a folder");
  const std::string target = PathUtf8(Dir / "folder" / "file.bin");
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("body"));
  TTestDownLoader loader;
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), target), EOSError);
  // Both attempts reach the server, so the request goes out before the work file is created.
  EXPECT_EQ(Server.RequestCount(), 2u);
  EXPECT_EQ(testenv::ReadFile(Dir / "folder"), "a file, not a folder");
}

TEST_F(FileDownLoaderTest, TargetThatCannotBeReplacedLosesOnlyTheTmpFile) {
  // A folder with something in it stands where the file should go, so the final move cannot
  // succeed even though the download does.
  std::filesystem::create_directory(Target);
  testenv::WriteFile(Dir / "file.bin" / "inside", "x");
  Server.SetResponse("/file.bin", TestHttpResponse::Ok("body"));
  TTestDownLoader loader;
  TDownloadOption option;
  option.FRetryCount = 1;
  EXPECT_THROW(loader.DownloadFile(Server.Url("/file.bin"), Target, &option), EOSError);
  EXPECT_TRUE(std::filesystem::is_directory(Target));
  EXPECT_EQ(testenv::ReadFile(Dir / "file.bin" / "inside"), "x");
  // The work file is removed when placing it fails, whereas a copy rejected by its hash is kept.
  EXPECT_FALSE(platform::FileExists(Tmp));
}

// A failure of a file operation begins with the file's path, as the file
// operations with retries put it: the installed program a self-update is
// conditional on, the work file, the folder of the credential file (made
// again when a 407 deletes the stored credentials).
TEST_F(FileDownLoaderTest, FileErrorsNameTheFileTheyConcern) {
  struct Case {
    const char *what;
    // Prepares one failure and stores in named the path the message must begin with; it may also
    // point target elsewhere.
    std::function<void(TTestDownLoader &, TDownloadOption &, std::string &target, std::string &named)> arrange;
    bool selfUpdate;
  };
  const Case cases[] = {
      {"installed program is missing",
       [&](TTestDownLoader &, TDownloadOption &option, std::string &, std::string &named) {
         // One assignment for both, so the expected path is exactly the one the loader is given.
         named = option.FTrueAppPath = PathUtf8(Dir / "missing.exe");
       },
       true},
      {"work file's folder is a file",
       [&](TTestDownLoader &, TDownloadOption &, std::string &target, std::string &named) {
         testenv::WriteFile(Dir / "folder", "a file, not a folder");
         target = PathUtf8(Dir / "folder" / "file.bin");
         named = target + ".tmp";
       },
       false},
      {"credential folder cannot be made",
       [&](TTestDownLoader &loader, TDownloadOption &, std::string &, std::string &named) {
         // Replaces the ordinary answer that the loop sets first, because a 407 is what makes the
         // loader touch the credential file.
         Server.SetResponse("/file.bin", TestHttpResponse::WithStatus(407));
         // A file under the name of the parent folder makes creating the folder below it fail.
         testenv::WriteFile(loader.UserData / "ZOV", "a file where the folder should be");
         named = PathUtf8(loader.UserData / "ZOV" / "Hauler");
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Server.SetResponse("/file.bin", TestHttpResponse::Ok("body"));
    TTestDownLoader loader;
    TDownloadOption option;
    option.FRetryCount = 1;
    std::string target = Target, named;
    // Must come after the defaults above, since a case may override the answer, the option and the
    // target.
    c.arrange(loader, option, target, named);
    try {
      loader.DownloadFile(Server.Url("/file.bin"), target, &option, c.selfUpdate);
      ADD_FAILURE() << "no error";
    } catch (const EOSError &e) {
      EXPECT_EQ(e.Message().rfind(named + ": ", 0), 0u) << e.Message();
      // The whole message is the path, a colon and the system's text for the error code, with
      // nothing added.
      EXPECT_EQ(e.Message(), named + ": " + platform::SysErrorMessage(e.ErrorCode()));
    }
    // Removes the obstacle before the next case; for cases that made none this does nothing.
    std::filesystem::remove(Dir / "folder");
  }
  EXPECT_FALSE(platform::FileExists(Target));
}

TEST_F(FileDownLoaderTest, ProxyRefusingTheTunnelCountsAsAProxyRefusal) {
  // Wine's WinHTTP starts TLS over the proxy's refusal instead of reporting it.
  if (testsupport::RunningUnderWine()) GTEST_SKIP() << "Wine does not report a refused tunnel";
  // The test server plays the proxy here and refuses whatever it is asked, including the request
  // for a tunnel.
  Server.SetHandler([](const testsupport::RecordedRequest &) { return TestHttpResponse::WithStatus(407); });
  TTestDownLoader loader;
  platform::HttpProxySettings proxy;
  proxy.Host = "127.0.0.1";
  proxy.Port = Server.Port();
  // Set directly on the client, without going through the system's settings.
  loader.Http().SetProxy(proxy);
  TDownloadOption option;
  option.FRetryCount = 1;
  // An https address makes the client ask the proxy for a tunnel first. Names under ".invalid" are
  // reserved and do not resolve, so no real server can be reached.
  const std::string url = "https://origin.invalid/file.bin";
  ExpectAppError([&] { loader.DownloadFile(url, Target, &option); }, 407,
                 "プロキシ認証に失敗しました。ユーザ名、パスワードを確認してください。\r\n\r\n" + url);
  // One attempt, one deletion: a refused tunnel is treated like a 407 to an ordinary request.
  EXPECT_EQ(loader.Credentials.Deletes, 1);
}
