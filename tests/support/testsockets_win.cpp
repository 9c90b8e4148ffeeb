/*
 * Implements the same socket calls over Winsock 2. A CSocketLibrary must be alive before the first
 * socket is made and until the last is closed, since the functions here do not start Winsock
 * themselves. Sockets then move from ListenLoopback and Accept, or from ConnectLoopback, through
 * the waits and transfers to Close. Winsock's own error values are turned into the -1 and
 * kNoSocket that callers test for.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <type_traits>

#include "testsockets.h"

namespace testsupport::sockets {

namespace {

// 127.0.0.1:`port`.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  return address;
}

}  // namespace

// The header spells out the type without including winsock2.h. These checks stop the build if it
// differs from SOCKET, because sockets are passed to Winsock below without a cast.
static_assert(std::is_same_v<Socket, SOCKET>);
static_assert(kNoSocket == INVALID_SOCKET);

CSocketLibrary::CSocketLibrary() {
  WSADATA data;
  // When this throws, the destructor does not run, so WSACleanup is called for successful starts
  // alone and the library's count stays balanced.
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("Winsock does not start");
}

CSocketLibrary::~CSocketLibrary() { ::WSACleanup(); }

Socket ListenLoopback(int port, int backlog, int& boundPort) {
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return kNoSocket;
  // No SO_REUSEADDR: on Windows it would let this socket take a port that
  // another one listens on.
  sockaddr_in address = LoopbackAddress(port);
  int length = sizeof(address);
  // The port is read back after bind, so that port 0 gives the one the system picked.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::closesocket(listener);
    return kNoSocket;
  }
  boundPort = ntohs(address.sin_port);
  return listener;
}

Socket Accept(Socket listener) {
  const Socket socket = ::accept(listener, nullptr, nullptr);
  if (socket == INVALID_SOCKET) return kNoSocket;
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
  return socket;
}

Socket ConnectLoopback(int port) {
  const Socket socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) return kNoSocket;
  sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::closesocket(socket);
    return kNoSocket;
  }
  return socket;
}

void SetNonBlocking(Socket socket) {
  u_long on = 1;
  ::ioctlsocket(socket, FIONBIO, &on);
}

int WaitFor(Socket socket, bool write, int milliseconds) {
  WSAPOLLFD entry{socket, static_cast<SHORT>(write ? POLLOUT : POLLIN), 0};
  const int ready = ::WSAPoll(&entry, 1, milliseconds);
  // A time-out is 0 and not an error, so it falls through to the last line.
  if (ready == SOCKET_ERROR) return -1;
  return ready > 0 ? 1 : 0;
}

int Receive(Socket socket, char* buffer, int size) {
  const int got = ::recv(socket, buffer, size, 0);
  // A count of 0 passes through as the peer's close. On a non-blocking socket, -1 can also mean
  // that no data waits yet.
  return got == SOCKET_ERROR ? -1 : got;
}

int Send(Socket socket, const char* data, int size) {
  // Needs no flag against SIGPIPE, which Windows does not raise.
  const int sent = ::send(socket, data, size, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

void ShutdownSend(Socket socket) { ::shutdown(socket, SD_SEND); }
void ShutdownBoth(Socket socket) { ::shutdown(socket, SD_BOTH); }

void ResetOnClose(Socket socket) {
  const linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof(abort));
}

void Close(Socket socket) { ::closesocket(socket); }

}  // namespace testsupport::sockets
