#pragma once

#include <curl/curl.h>

#include <string>

namespace Channel {

// True when `socket`, idle between two requests, holds unread bytes or has
// been closed by the peer: the connection must not carry another request,
// since what waits on it would be read as that request's reply.
bool HasPendingInput(curl_socket_t socket) noexcept;

// True for a dotted IPv4 address in 127.0.0.0/8.
bool IsLoopbackIpv4(const std::string& host) noexcept;

}  // namespace Channel
