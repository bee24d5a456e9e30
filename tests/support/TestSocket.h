#pragma once
// The few socket calls the loopback test servers need, over BSD sockets on
// Linux and Winsock on Windows.
#include <cstddef>
#include <cstdint>

namespace testsupport::net {

using SocketHandle = intptr_t;
constexpr SocketHandle kInvalidSocket = -1;

// A listening socket on 127.0.0.1; `port` 0 asks for an ephemeral port and
// receives the one bound. kInvalidSocket on failure.
SocketHandle ListenLoopback(uint16_t &port);
// 1 when readable (or closed), 0 after the time-out, -1 on error.
int WaitReadable(SocketHandle socket, int timeoutMs);
SocketHandle Accept(SocketHandle listener);
// Bytes received, 0 when the peer closed, negative on error.
long Receive(SocketHandle socket, char *buffer, size_t size);
bool SendAll(SocketHandle socket, const char *data, size_t size);
void ShutdownBoth(SocketHandle socket);
void Close(SocketHandle socket);
// A connection to 127.0.0.1:port, or kInvalidSocket.
SocketHandle ConnectLoopback(uint16_t port);
// A port of 127.0.0.1 that was free a moment ago.
uint16_t FreeLoopbackPort();

} // namespace testsupport::net
