#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include "socketpeek.h"

namespace Channel {

bool HasPendingInput(curl_socket_t socket) noexcept {
  char byte = 0;
  const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got >= 0) return true;  // a byte waits, or the peer closed (0)
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

bool IsLoopbackIpv4(const std::string& host) noexcept {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace Channel
