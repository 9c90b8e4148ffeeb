#pragma once

#include <string>
#include <string_view>

// Where the remote service listens, from a URL of the form
// http://127.0.0.1:PORT (or http://[::1]:PORT, http://localhost:PORT).
struct SServiceAddress {
  std::string m_host;  // as the socket layer takes it: "127.0.0.1", "::1", "localhost"
  int m_port = 0;

  // "http://host:port"
  std::string Url() const;

  // Reads `url`. False, with `error`, for another scheme, a missing or bad port,
  // a path, or a host that is not a loopback address: the sample host talks to
  // services on this machine only.
  static bool Parse(std::string_view url, SServiceAddress& address, std::string& error);
};
