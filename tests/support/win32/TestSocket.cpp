#include "support/TestSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

namespace testsupport::net {
namespace {

void Startup() {
  // Winsock must be started before the first socket call; call_once keeps this to one start even
  // with several threads.
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

SOCKET S(SocketHandle h) { return static_cast<SOCKET>(h); }

} // namespace

// The port goes in and out: 0 lets the system choose, and the caller reads the chosen number from
// it.
SocketHandle ListenLoopback(uint16_t &port) {
  Startup();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // Without exclusive use another program could bind the same port.
  const BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
  sockaddr_in addr = Loopback(port);
  if (bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(s, 128) != 0) {
    closesocket(s);
    return kInvalidSocket;
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
  port = ntohs(addr.sin_port);
  return static_cast<SocketHandle>(s);
}

// Returns 1 when readable, 0 on timeout and -1 on error; a negative timeout waits without limit.
// 1500 ms becomes 1 second and 500000 microseconds.
int WaitReadable(SocketHandle socket, int timeoutMs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(S(socket), &set);
  timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int rc = select(0, &set, nullptr, nullptr, timeoutMs < 0 ? nullptr : &tv);
  return rc == SOCKET_ERROR ? -1 : (rc == 0 ? 0 : 1);
}

SocketHandle Accept(SocketHandle listener) {
  SOCKET s = accept(S(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

long Receive(SocketHandle socket, char *buffer, size_t size) {
  // recv takes its length as an int, so one call asks for at most 1 GiB.
  const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  return recv(S(socket), buffer, chunk, 0);
}

bool SendAll(SocketHandle socket, const char *data, size_t size) {
  while (size > 0) {
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    // send may take fewer bytes than offered, so the loop advances by what it took.
    const int n = send(S(socket), data, chunk, 0);
    if (n == SOCKET_ERROR) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void ShutdownBoth(SocketHandle socket) { shutdown(S(socket), SD_BOTH); }

void Close(SocketHandle socket) {
  // Skipping the invalid handle lets callers pass on the result of a failed open.
  if (socket != kInvalidSocket) closesocket(S(socket));
}

SocketHandle ConnectLoopback(uint16_t port) {
  Startup();
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return kInvalidSocket;
  sockaddr_in addr = Loopback(port);
  if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return kInvalidSocket;
  }
  return static_cast<SocketHandle>(s);
}

uint16_t FreeLoopbackPort() {
  uint16_t port = 0;
  // Port 0 makes the system pick; after a failed listen the result stays 0.
  const SocketHandle s = ListenLoopback(port);
  Close(s);
  return port;
}

} // namespace testsupport::net
