/*
 * Implements the test socket calls over POSIX descriptors, on IPv4 loopback. A server goes from
 * ListenLoopback to Accept and a client starts at ConnectLoopback; the sockets they return then
 * serve WaitFor, Receive and Send until Close. The caller owns a returned socket, while a failed
 * setup closes its own descriptor before returning kNoSocket. No state is kept here between calls.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "testsockets.h"

namespace testsupport::sockets {

namespace {

// 127.0.0.1:`port`.
sockaddr_in LoopbackAddress(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

}  // namespace

CSocketLibrary::CSocketLibrary() = default;
CSocketLibrary::~CSocketLibrary() = default;

Socket ListenLoopback(int port, int backlog, int& boundPort) {
  const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return kNoSocket;
  // A port given back moments ago (its connections in TIME_WAIT) listens again.
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in address = LoopbackAddress(port);
  socklen_t length = sizeof(address);
  // getsockname overwrites address with what bind really assigned, which is how a request for port
  // 0 yields a usable boundPort. On failure boundPort keeps its old value.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return kNoSocket;
  }
  boundPort = ntohs(address.sin_port);
  return listener;
}

Socket Accept(Socket listener) {
  const Socket socket = ::accept(listener, nullptr, nullptr);
  if (socket < 0) return kNoSocket;
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return socket;
}

Socket ConnectLoopback(int port) {
  const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return kNoSocket;
  sockaddr_in address = LoopbackAddress(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(socket);
    return kNoSocket;
  }
  return socket;
}

// Reads the current flags first, so that setting O_NONBLOCK leaves the others in place.
void SetNonBlocking(Socket socket) { ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK); }

int WaitFor(Socket socket, bool write, int milliseconds) {
  pollfd entry{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&entry, 1, milliseconds);
  // A signal that interrupts the wait counts as not ready, so 0 can come back before the time is
  // up.
  if (ready < 0) return errno == EINTR ? 0 : -1;
  // An error or hang-up also makes poll return 1; the read or write that follows then reports it.
  return ready > 0 ? 1 : 0;
}

int Receive(Socket socket, char* buffer, int size) {
  return static_cast<int>(::recv(socket, buffer, static_cast<std::size_t>(size), 0));
}

int Send(Socket socket, const char* data, int size) {
  return static_cast<int>(::send(socket, data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
}

void ShutdownSend(Socket socket) { ::shutdown(socket, SHUT_WR); }
void ShutdownBoth(Socket socket) { ::shutdown(socket, SHUT_RDWR); }

void ResetOnClose(Socket socket) {
  // Lingering switched on with a time of zero makes close drop unsent data as well.
  const linger abort{1, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
}

void Close(Socket socket) { ::close(socket); }

}  // namespace testsupport::sockets
