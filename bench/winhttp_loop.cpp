// The smallest loop of plain WinHTTP calls that does what one file of an
// update run needs: a GET over one session, optionally conditional, its status
// read and its body read to the end, and on request a download's file work as
// plain file and BCrypt calls. It shows what the system itself (Wine, here)
// costs per request, apart from everything the downloader does around it.
// Usage: winhttp_loop <host> <port> <list file> [options]
//   list file: one path a line (without the leading "/").
//   options:   ims=<HTTP date>  send "If-Modified-Since: <date>" with every request
//              connect-once     one WinHttpConnect for the whole loop (default: one per request)
//              no-read          stop after the status; the body is not read
//              query-data       read the body with WinHttpQueryDataAvailable before each read
//              repeat=<n>       go through the list n times
//              buffer=<KiB>     the size of each WinHttpReadData (default 64)
//              out=<file>       write every body to this file (WriteFile of each block)
//              place=<folder>   do a download's file work for every body of a 200, with plain calls: write it
//                               to <folder>\<n>.tmp, read it back through BCrypt's SHA-256, set its time and
//                               move it over <folder>\<n>
// Prints the count, the total and the mean time per request, and the slowest.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string &text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s failed: %lu\n", what, GetLastError());
  std::exit(1);
}

// A download's file work after the body is written: the hash over the
// written file, the file time, the move into place.
void Place(const std::wstring &work, const std::wstring &target, std::vector<char> &buffer) {
  static BCRYPT_ALG_HANDLE sha = nullptr;
  if (sha == nullptr && BCryptOpenAlgorithmProvider(&sha, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
    Fail("BCryptOpenAlgorithmProvider");
  HANDLE in = CreateFileW(work.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) Fail("CreateFileW (read)");
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (BCryptCreateHash(sha, &hash, nullptr, 0, nullptr, 0, 0) != 0) Fail("BCryptCreateHash");
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) Fail("ReadFile");
    if (got == 0) break;
    if (BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), got, 0) != 0) Fail("BCryptHashData");
  }
  UCHAR digest[32];
  if (BCryptFinishHash(hash, digest, sizeof digest, 0) != 0) Fail("BCryptFinishHash");
  BCryptDestroyHash(hash);
  CloseHandle(in);
  HANDLE attributes = CreateFileW(work.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (attributes == INVALID_HANDLE_VALUE) Fail("CreateFileW (time)");
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  if (!SetFileTime(attributes, nullptr, nullptr, &time)) Fail("SetFileTime");
  CloseHandle(attributes);
  if (!MoveFileExW(work.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail("MoveFileExW");
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <host> <port> <list file> [ims=<date>] [connect-once] [no-read] [query-data] "
                         "[repeat=<n>]\n",
                 argv[0]);
    return 2;
  }
  const std::wstring host = Wide(argv[1]);
  const auto port = static_cast<INTERNET_PORT>(std::atoi(argv[2]));
  std::vector<std::wstring> paths;
  {
    std::ifstream list(argv[3]);
    for (std::string line; std::getline(list, line);) {
      const size_t blank = line.find(' ');
      if (blank != std::string::npos) line.resize(blank);
      if (!line.empty()) paths.push_back(L"/" + Wide(line));
    }
  }
  std::wstring header;
  bool connectOnce = false, read = true, queryData = false;
  int repeat = 1;
  size_t bufferSize = 64 * 1024;
  std::wstring outPath;
  std::wstring placeFolder;
  for (int i = 4; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("ims=", 0) == 0) header = L"If-Modified-Since: " + Wide(a.substr(4));
    if (a == "connect-once") connectOnce = true;
    if (a == "no-read") read = false;
    if (a == "query-data") queryData = true;
    if (a.rfind("repeat=", 0) == 0) repeat = std::atoi(a.c_str() + 7);
    if (a.rfind("buffer=", 0) == 0) bufferSize = static_cast<size_t>(std::atoi(a.c_str() + 7)) * 1024;
    if (a.rfind("out=", 0) == 0) outPath = Wide(a.substr(4));
    if (a.rfind("place=", 0) == 0) placeFolder = Wide(a.substr(6));
  }

  HINTERNET session =
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) Fail("WinHttpOpen");
  HINTERNET shared = connectOnce ? WinHttpConnect(session, host.c_str(), port, 0) : nullptr;
  if (connectOnce && shared == nullptr) Fail("WinHttpConnect");

  std::vector<char> buffer(bufferSize);
  int count = 0;
  long long bytes = 0;
  double slowest = 0;
  std::vector<int> statuses(600);
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < repeat; ++round) {
    for (const auto &path : paths) {
      const auto begin = std::chrono::steady_clock::now();
      HINTERNET connection = connectOnce ? shared : WinHttpConnect(session, host.c_str(), port, 0);
      if (connection == nullptr) Fail("WinHttpConnect");
      HINTERNET request = WinHttpOpenRequest(connection, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
      if (request == nullptr) Fail("WinHttpOpenRequest");
      if (!header.empty() && !WinHttpAddRequestHeaders(request, header.c_str(), static_cast<DWORD>(-1),
                                                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        Fail("WinHttpAddRequestHeaders");
      if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        Fail("WinHttpSendRequest");
      if (!WinHttpReceiveResponse(request, nullptr)) Fail("WinHttpReceiveResponse");
      DWORD status = 0, size = sizeof status;
      if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        Fail("WinHttpQueryHeaders");
      if (status < statuses.size()) ++statuses[status];
      HANDLE out = INVALID_HANDLE_VALUE;
      const std::wstring target = placeFolder + L"\\" + std::to_wstring(count);
      const std::wstring work = target + L".tmp";
      const bool place = !placeFolder.empty() && status == 200;
      if (!outPath.empty() || place) {
        out = CreateFileW(place ? work.c_str() : outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) Fail("CreateFileW");
      }
      while (read) {
        if (queryData) {
          DWORD available = 0;
          if (!WinHttpQueryDataAvailable(request, &available)) Fail("WinHttpQueryDataAvailable");
          if (available == 0) break;
        }
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) Fail("WinHttpReadData");
        if (got == 0) break;
        bytes += got;
        DWORD written = 0;
        if (out != INVALID_HANDLE_VALUE && (!WriteFile(out, buffer.data(), got, &written, nullptr) || written != got))
          Fail("WriteFile");
      }
      if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
      if (place) Place(work, target, buffer);
      WinHttpCloseHandle(request);
      if (!connectOnce) WinHttpCloseHandle(connection);
      ++count;
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      if (ms > slowest) slowest = ms;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (shared != nullptr) WinHttpCloseHandle(shared);
  WinHttpCloseHandle(session);
  std::printf("%d requests, %lld body bytes, %.3f s, %.3f ms a request, slowest %.3f ms; statuses:", count, bytes,
              seconds, seconds * 1000.0 / count, slowest);
  for (size_t s = 0; s < statuses.size(); ++s)
    if (statuses[s] > 0) std::printf(" %zu x %d", s, statuses[s]);
  std::printf("\n");
  return 0;
}
