/*
 * Blocking TCP sockets on the IPv4 loopback address for the tests' servers and clients. Failures
 * come back as kInvalidSocket, -1 or false rather than as exceptions, and polling, receiving and
 * sending start again when a signal interrupts them.
 */
#include "support/TestSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport::net {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A peer that closes while we send must not end the test program.
void IgnoreSigpipe() {
  // A static's initializer runs once, even when several threads arrive together.
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

} // namespace

// With port 0 the kernel picks a free one, and getsockname puts its number into port.
SocketHandle ListenLoopback(uint16_t &port) {
  IgnoreSigpipe();
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kInvalidSocket;
  const int one = 1;
  // Lets a port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(port);
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 128) != 0) {
    close(s);
    return kInvalidSocket;
  }
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
  port = ntohs(addr.sin_port);
  return s;
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
  pollfd p{static_cast<int>(socket), POLLIN, 0};
  for (;;) {
    const int rc = poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    // An error or hang-up on the socket also counts as readable (1); the next Receive reports it.
    return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
  }
}

SocketHandle Accept(SocketHandle listener) {
  const int s = accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return s < 0 ? kInvalidSocket : s;
}

// Returns 0 when the peer has closed its side, and -1 on an error.
long Receive(SocketHandle socket, char *buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(static_cast<int>(socket), buffer, size, 0);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool SendAll(SocketHandle socket, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // send may take only part: of 10 bytes with 4 taken, the next round sends the remaining 6.
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Ends the connection but keeps the descriptor, which still needs Close.
void ShutdownBoth(SocketHandle socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void Close(SocketHandle socket) {
  if (socket != kInvalidSocket) close(static_cast<int>(socket));
}

SocketHandle ConnectLoopback(uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return kInvalidSocket;
  sockaddr_in addr = Loopback(port);
  if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(s);
    return kInvalidSocket;
  }
  return s;
}

// The listener is closed before the return, so nothing reserves the port for the caller; 0 means
// that listening failed.
uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  const SocketHandle s = ListenLoopback(port);
  Close(s);
  return port;
}

} // namespace testsupport::net
