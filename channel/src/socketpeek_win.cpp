#include <winsock2.h>
#include <ws2tcpip.h>

#include "socketpeek.h"

namespace Channel {

bool HasPendingInput(curl_socket_t socket) noexcept {
  // The socket is non-blocking (the HTTP client sets it so): a peek that
  // would block means nothing waits.
  char byte = 0;
  const int got = ::recv(socket, &byte, 1, MSG_PEEK);
  if (got >= 0) return true;  // a byte waits, or the peer closed (0)
  return ::WSAGetLastError() != WSAEWOULDBLOCK;
}

bool IsLoopbackIpv4(const std::string& host) noexcept {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace Channel
