/*
 * Turns a service URL into a host and port, and back. Parse checks shape, port and host in turn
 * and fills the address only after the last check, so a refused URL leaves it unchanged.
 */
#include "sserviceaddress.h"

#include <charconv>

std::string SServiceAddress::Url() const {
  const bool ipv6 = m_host.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

bool SServiceAddress::Parse(std::string_view url, SServiceAddress& address, std::string& error) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme) {
    error = "the service URL must start with http://";
    return false;
  }
  std::string_view rest = url.substr(kScheme.size());
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  std::string_view host;
  std::string_view port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    // When the bracket ends the text, substr gives an empty view, so a missing port is refused
    // here.
    if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":") {
      error = "the service URL needs [address]:port";
      return false;
    }
    host = rest.substr(1, close - 1);
    port = rest.substr(close + 2);
  } else {
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      error = "the service URL needs a port";
      return false;
    }
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  int number = 0;
  const auto [end, failure] = std::from_chars(port.data(), port.data() + port.size(), number);
  // from_chars stops at the first non-digit, so comparing `end` refuses 8080/x although 8080 was
  // read.
  if (failure != std::errc() || end != port.data() + port.size() || port.empty() || number < 1 || number > 65535) {
    error = "the service URL has no port from 1 to 65535 (or a path after it)";
    return false;
  }
  // Digits and dots only, so a name such as 127.example does not pass.
  const bool loopback = host == "localhost" || host == "::1" ||
                        (host.substr(0, 4) == "127." && host.size() <= 15 &&
                         host.find_first_not_of("0123456789.") == std::string_view::npos);
  if (!loopback) {
    error = "the service must be on this machine (127.x.x.x, ::1 or localhost)";
    return false;
  }
  address.m_host = std::string(host);
  address.m_port = number;
  return true;
}
