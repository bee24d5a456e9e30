#pragma once
// An HTTP/1.1 server inside the test program, on an ephemeral port of
// 127.0.0.1. Answers are scripted per path (a queue of one-shot answers, then
// a standing answer, then a handler, else 404) and may misbehave on purpose:
// close early, stall, drop the connection in the middle of the body, announce
// a wrong length, send a body without end. Every request received is recorded.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSocket.h"

namespace testsupport {

struct RecordedRequest {
  std::string Method;
  std::string Target; // as sent: path and query
  std::string Path;   // the target without its query
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // Which accepted connection carried it (0, 1, ...): shows connection reuse.
  int Connection = 0;

  bool HasHeader(std::string_view name) const;
  // The first header of that name (case-insensitive); empty when absent.
  std::string Header(std::string_view name) const;
};

struct TestHttpResponse {
  enum class Fault {
    None,
    CloseBeforeResponse, // close the connection without an answer
    StallBeforeResponse, // never answer (until the server stops)
    DropMidBody,         // send FaultAfterBytes of the body, then close
    StallMidBody,        // send FaultAfterBytes of the body, then never more
  };

  int Status = 200;
  std::string Reason; // empty: the usual text of the status
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  Fault FaultKind = Fault::None;
  size_t FaultAfterBytes = 0;
  // Content-Length to announce in place of the body's true size (-1: true size).
  int64_t AnnouncedLength = -1;
  // No Content-Length: the body ends where the server closes the connection.
  bool OmitContentLength = false;
  // "Connection: close", and the server closes after the answer.
  bool CloseConnection = false;
  // The body is sent again and again, without end, until the client goes
  // away or the server stops (with OmitContentLength or AnnouncedLength).
  bool EndlessBody = false;

  static TestHttpResponse Ok(std::string body, std::vector<std::pair<std::string, std::string>> headers = {});
  static TestHttpResponse WithStatus(int status, std::string body = std::string());
  static TestHttpResponse Redirect(int status, std::string location);
  TestHttpResponse &Header(std::string name, std::string value);
};

class TestHttpServer {
public:
  using Handler = std::function<TestHttpResponse(const RecordedRequest &)>;

  // Listens at once; throws std::runtime_error when no port can be bound.
  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer &) = delete;
  TestHttpServer &operator=(const TestHttpServer &) = delete;

  uint16_t Port() const { return FPort; }
  // "http://127.0.0.1:<port>"
  std::string BaseUrl() const;
  // The base address followed by `path` (which begins with "/").
  std::string Url(const std::string &path) const;

  // The next request for the path gets this answer (answers queue up in order).
  void Enqueue(const std::string &path, TestHttpResponse response);
  // Every request for the path whose queue is empty gets this answer.
  void SetResponse(const std::string &path, TestHttpResponse response);
  // For requests no script answers; the default answers 404.
  void SetHandler(Handler handler);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  size_t RequestCount(const std::string &path) const;
  // Waits until at least `count` requests arrived; false after the time-out.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  // Connections accepted so far.
  int ConnectionCount() const;

  // Closes every connection, ends stalls and joins the threads. Idempotent.
  void Stop();

private:
  void AcceptLoop();
  void Serve(net::SocketHandle socket, int connection);
  TestHttpResponse Answer(const RecordedRequest &request);
  // Sleeps until the server stops; true when it is stopping.
  bool WaitForStop(std::chrono::milliseconds timeout);

  uint16_t FPort = 0;
  net::SocketHandle FListener = net::kInvalidSocket;
  std::thread FAcceptThread;

  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  bool FStopping = false;
  std::map<std::string, std::deque<TestHttpResponse>> FQueued;
  std::map<std::string, TestHttpResponse> FStanding;
  Handler FHandler;
  std::vector<RecordedRequest> FRequests;
  std::vector<net::SocketHandle> FOpenSockets;
  std::vector<std::thread> FConnectionThreads;
  int FConnections = 0;
};

} // namespace testsupport
