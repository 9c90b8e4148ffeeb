#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "socketpeek.h"

namespace Channel {

bool HasPendingInput(curl_socket_t socket) noexcept {
  // Readable: a byte waits, or the peer closed; an error or hang-up counts
  // too. Asking does not take the socket's lock, as a peek would.
  pollfd entry{socket, POLLIN, 0};
  const int ready = ::poll(&entry, 1, 0);
  if (ready > 0) return (entry.revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) != 0;
  return ready < 0 && errno != EINTR;
}

bool IsLoopbackIpv4(const std::string& host) noexcept {
  in_addr address{};
  if (::inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace Channel
