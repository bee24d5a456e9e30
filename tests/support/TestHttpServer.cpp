/*
 * Serves scripted HTTP/1.1 answers over loopback sockets. One thread accepts connections and gives
 * each its own thread, which reads a request, records it, picks the answer and sends it, and
 * repeats this while the connection stays open. Scripts, recorded requests, open sockets and the
 * stop flag are shared under one mutex, which is not held while a handler runs or bytes are sent.
 * Waits on sockets are short polls that return to the stop flag, and stalls wait on the condition
 * variable, so that Stop can join the threads.
 */
#include "support/TestHttpServer.h"

#include <algorithm>
#include <stdexcept>

#include "base/TextUtf.h"

namespace testsupport {
namespace {

// The longest wait on a socket, in milliseconds, before a thread looks at FStopping again.
constexpr int kPollMs = 50;

const char *ReasonOf(int status) {
  switch (status) {
  case 200: return "OK";
  case 201: return "Created";
  case 204: return "No Content";
  case 206: return "Partial Content";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 303: return "See Other";
  case 304: return "Not Modified";
  case 307: return "Temporary Redirect";
  case 308: return "Permanent Redirect";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 407: return "Proxy Authentication Required";
  case 500: return "Internal Server Error";
  case 502: return "Bad Gateway";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

std::string Trim(std::string_view text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
  while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
  return std::string(text.substr(a, b - a));
}

// Parses the request head (without the blank line); false when malformed.
bool ParseHead(const std::string &head, RecordedRequest &request) {
  // A head of just the request line has no line break: lineEnd is then npos, the whole head is the
  // first line and the header loop is skipped.
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t sp1 = first.find(' ');
  // Two spaces are required. "GET /a?b=1 HTTP/1.1" gives Method "GET", Target "/a?b=1" and Path
  // "/a".
  const size_t sp2 = sp1 == std::string::npos ? std::string::npos : first.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return false;
  request.Method = first.substr(0, sp1);
  request.Target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  request.Path = request.Target.substr(0, request.Target.find('?'));
  size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    // A line without a colon is skipped and does not make the head malformed.
    if (colon != std::string::npos) request.Headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    pos = end + 2;
  }
  return true;
}

} // namespace

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](const auto &h) { return SameTextAscii(h.first, name); });
}

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto &h : Headers)
    if (SameTextAscii(h.first, name)) return h.second;
  return std::string();
}

TestHttpResponse TestHttpResponse::Ok(std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  TestHttpResponse r;
  r.Body = std::move(body);
  r.Headers = std::move(headers);
  return r;
}

TestHttpResponse TestHttpResponse::WithStatus(int status, std::string body) {
  TestHttpResponse r;
  r.Status = status;
  r.Body = std::move(body);
  return r;
}

TestHttpResponse TestHttpResponse::Redirect(int status, std::string location) {
  TestHttpResponse r;
  r.Status = status;
  r.Headers.emplace_back("Location", std::move(location));
  return r;
}

TestHttpResponse &TestHttpResponse::Header(std::string name, std::string value) {
  Headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

TestHttpServer::TestHttpServer() {
  // FPort is still 0 here, which asks for an ephemeral port, and receives the bound one. The
  // thread starts last because AcceptLoop needs the listener.
  FListener = net::ListenLoopback(FPort);
  if (FListener == net::kInvalidSocket) throw std::runtime_error("the test HTTP server cannot listen on 127.0.0.1");
  FAcceptThread = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() { Stop(); }

std::string TestHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(FPort); }

std::string TestHttpServer::Url(const std::string &path) const { return BaseUrl() + path; }

// The path is compared with RecordedRequest::Path, so it has to be given without a query.
void TestHttpServer::Enqueue(const std::string &path, TestHttpResponse response) {
  std::lock_guard<std::mutex> lock(FMutex);
  FQueued[path].push_back(std::move(response));
}

void TestHttpServer::SetResponse(const std::string &path, TestHttpResponse response) {
  std::lock_guard<std::mutex> lock(FMutex);
  FStanding[path] = std::move(response);
}

void TestHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(FMutex);
  FHandler = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FRequests;
}

size_t TestHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FRequests.size();
}

size_t TestHttpServer::RequestCount(const std::string &path) const {
  std::lock_guard<std::mutex> lock(FMutex);
  return static_cast<size_t>(
      std::count_if(FRequests.begin(), FRequests.end(), [&](const RecordedRequest &r) { return r.Path == path; }));
}

bool TestHttpServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(FMutex);
  // The condition is tested before the first wait, so requests that arrived earlier count and may
  // end the call at once.
  return FChanged.wait_for(lock, timeout, [&] { return FRequests.size() >= count; });
}

int TestHttpServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FConnections;
}

// The order matters. The flag is set first, then the accept thread is joined, after which no new
// connection thread can appear; only then are the connection threads joined and the listener
// closed, which AcceptLoop no longer uses.
void TestHttpServer::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FStopping && !FAcceptThread.joinable()) return;
    FStopping = true;
    // This ends a send or receive that is blocked in Serve. The handles are closed by Serve
    // itself, not here.
    for (net::SocketHandle s : FOpenSockets) net::ShutdownBoth(s);
  }
  FChanged.notify_all();
  if (FAcceptThread.joinable()) FAcceptThread.join();
  {
    std::lock_guard<std::mutex> lock(FMutex);
    // The threads are moved out so that they can be joined without the lock: each needs it to
    // leave Serve, and joining under it would deadlock.
    threads.swap(FConnectionThreads);
  }
  for (auto &t : threads) t.join();
  net::Close(FListener);
  FListener = net::kInvalidSocket;
}

bool TestHttpServer::WaitForStop(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(FMutex);
  return FChanged.wait_for(lock, timeout, [&] { return FStopping; });
}

void TestHttpServer::AcceptLoop() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FStopping) return;
    }
    // A time-out and an error both lead back to the check of FStopping.
    if (net::WaitReadable(FListener, kPollMs) <= 0) continue;
    const net::SocketHandle s = net::Accept(FListener);
    if (s == net::kInvalidSocket) continue;
    std::lock_guard<std::mutex> lock(FMutex);
    // Checked again under the lock that registers the socket: a connection is either in
    // FOpenSockets before Stop walks the list, or it is closed here.
    if (FStopping) {
      net::Close(s);
      return;
    }
    FOpenSockets.push_back(s);
    const int connection = FConnections++;
    FConnectionThreads.emplace_back([this, s, connection] { Serve(s, connection); });
  }
}

// With two answers queued and a standing one set for a path, the first two requests use up the
// queue and the third gets a copy of the standing answer.
TestHttpResponse TestHttpServer::Answer(const RecordedRequest &request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    auto queued = FQueued.find(request.Path);
    if (queued != FQueued.end() && !queued->second.empty()) {
      TestHttpResponse r = std::move(queued->second.front());
      queued->second.pop_front();
      return r;
    }
    auto standing = FStanding.find(request.Path);
    if (standing != FStanding.end()) return standing->second;
    handler = FHandler;
  }
  // The handler runs without the lock, so it may call methods such as Requests() or Enqueue(). It
  // can run on several connection threads at once and has to guard its own state.
  if (handler) return handler(request);
  return TestHttpResponse::WithStatus(404, "not found\n");
}

void TestHttpServer::Serve(net::SocketHandle socket, int connection) {
  // Bytes received beyond the end of one request stay here for the next, so requests sent back to
  // back are answered in order.
  std::string pending;
  char buffer[16384];
  // Reads more bytes into `pending`; false when the connection ends or the server stops.
  auto fill = [&]() -> bool {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(FMutex);
        if (FStopping) return false;
      }
      const int ready = net::WaitReadable(socket, kPollMs);
      if (ready < 0) return false;
      if (ready == 0) continue;
      const long n = net::Receive(socket, buffer, sizeof buffer);
      if (n <= 0) return false;
      pending.append(buffer, static_cast<size_t>(n));
      return true;
    }
  };

  for (;;) {
    size_t headEnd;
    bool open = true;
    // The buffer is searched before anything is read, as the next head may already have arrived.
    // When fill() gives false, `open` turns false and the connection ends.
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos && (open = fill())) {
    }
    if (!open) break;
    RecordedRequest request;
    request.Connection = connection;
    if (!ParseHead(pending.substr(0, headEnd), request)) break;
    pending.erase(0, headEnd + 4);
    const std::string lengthText = request.Header("Content-Length");
    // Only Content-Length measures the body; without that header it counts as empty.
    const size_t bodyLength = lengthText.empty() ? 0 : static_cast<size_t>(std::stoull(lengthText));
    while (pending.size() < bodyLength && (open = fill())) {
    }
    if (!open) break;
    request.Body = pending.substr(0, bodyLength);
    pending.erase(0, bodyLength);
    {
      std::lock_guard<std::mutex> lock(FMutex);
      // Recorded before the answer goes out, so a client that has its answer finds its request in
      // Requests(), and requests answered with a fault are counted too.
      FRequests.push_back(request);
    }
    FChanged.notify_all();

    const TestHttpResponse response = Answer(request);
    using Fault = TestHttpResponse::Fault;
    if (response.FaultKind == Fault::CloseBeforeResponse) break;
    if (response.FaultKind == Fault::StallBeforeResponse) {
      // The hour is only an upper limit: Stop() wakes this wait at once. A client that goes away
      // does not end it.
      WaitForStop(std::chrono::hours(1));
      break;
    }

    // HEAD gets the same headers as other methods, Content-Length included, but no body.
    const bool head = request.Method == "HEAD";
    // Without a length only the close marks the end of the body, so OmitContentLength closes the
    // connection even when CloseConnection is not set.
    const bool close = response.CloseConnection || response.OmitContentLength ||
                       SameTextAscii(request.Header("Connection"), "close");
    std::string out = "HTTP/1.1 " + std::to_string(response.Status) + " " +
                      (response.Reason.empty() ? ReasonOf(response.Status) : response.Reason) + "\r\n";
    for (const auto &h : response.Headers) out += h.first + ": " + h.second + "\r\n";
    // HTTP allows no body with these statuses, so a scripted Body is not sent and no length is
    // announced.
    const bool bodyless = response.Status == 304 || response.Status == 204 || response.Status < 200;
    if (!response.OmitContentLength && !bodyless) {
      // A body of 10 bytes with AnnouncedLength 20 is announced as 20 while 10 bytes are sent.
      const int64_t length =
          response.AnnouncedLength >= 0 ? response.AnnouncedLength : static_cast<int64_t>(response.Body.size());
      out += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!net::SendAll(socket, out.data(), out.size())) break;
    if (!head && !bodyless) {
      if (response.FaultKind == Fault::DropMidBody || response.FaultKind == Fault::StallMidBody) {
        // The head has already announced the length. Of a 10-byte body, FaultAfterBytes 4 sends
        // four bytes and 50 sends all ten.
        const size_t part = std::min(response.FaultAfterBytes, response.Body.size());
        net::SendAll(socket, response.Body.data(), part);
        if (response.FaultKind == Fault::StallMidBody) WaitForStop(std::chrono::hours(1));
        break;
      }
      // An empty body takes the ordinary path, since repeating it would spin without sending a
      // byte.
      if (response.EndlessBody && !response.Body.empty()) {
        for (;;) {
          {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FStopping) break;
          }
          if (!net::SendAll(socket, response.Body.data(), response.Body.size())) break;
        }
        break;
      }
      if (!net::SendAll(socket, response.Body.data(), response.Body.size())) break;
    }
    if (close) break;
  }

  std::lock_guard<std::mutex> lock(FMutex);
  // The handle leaves the list and is closed under one lock. Otherwise Stop could shut down a
  // handle already closed, whose number the system may have given to another socket.
  FOpenSockets.erase(std::remove(FOpenSockets.begin(), FOpenSockets.end(), socket), FOpenSockets.end());
  net::ShutdownBoth(socket);
  net::Close(socket);
}

} // namespace testsupport
