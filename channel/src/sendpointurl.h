#pragma once

#include <string>
#include <string_view>

namespace Channel {

// One endpoint, read from its URL.
struct SEndpointUrl {
  std::string m_base;  // scheme://host:port[/prefix], without a trailing slash
  std::string m_host;  // as the URL names it, IPv6 without brackets
  bool m_tls = false;
  bool m_loopback = false;

  // Reads `url`: http or https, a host, an optional port and path prefix, no
  // user, query or fragment. Plain HTTP to a host that is not loopback only
  // with `allowPlainBeyondLoopback`. Throws CChannelError naming what is wrong.
  static SEndpointUrl Parse(std::string_view url, bool allowPlainBeyondLoopback);
};

// True for "localhost", 127.0.0.0/8 and ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace Channel
