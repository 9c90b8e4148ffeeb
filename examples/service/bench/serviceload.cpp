// A bare HTTP/1.1 client for measure.sh: THREADS threads, one kept-alive
// connection each to 127.0.0.1:PORT at a time, REQUESTS requests in all (POST
// PATH, an empty body), each reply read whole before the next request. With
// PER_CONNECTION, each thread closes its connection and opens a new one after
// that many requests, so that one run sees the server's threads take the
// connections in many ways. Prints the requests per second; exits 1 when a
// reply is not 200 or a connection fails.
//
//   serviceload PORT PATH REQUESTS THREADS [PER_CONNECTION]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> g_failed{false};

// `count` requests on one connection; false when one failed.
bool DriveOne(int port, const std::string& request, long count) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::string pending;
  char buffer[16 * 1024];
  for (long i = 0; i < count && ok && !g_failed; ++i) {
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      ok = false;
      break;
    }
    std::size_t end = std::string::npos;
    std::size_t total = 0;
    for (;;) {
      if (end == std::string::npos && (end = pending.find("\r\n\r\n")) != std::string::npos) {
        const std::size_t at = pending.find("Content-Length: ");
        total = end + 4 + (at < end ? std::strtoul(pending.c_str() + at + 16, nullptr, 10) : 0);
        if (pending.compare(0, 12, "HTTP/1.1 200") != 0) ok = false;
      }
      if (end != std::string::npos && pending.size() >= total) break;
      const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) {
        ok = false;
        break;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    pending.erase(0, total);
  }
  ::close(fd);
  return ok;
}

void Drive(int port, const std::string& request, long count, long perConnection) {
  for (long done = 0; done < count && !g_failed; done += perConnection) {
    if (!DriveOne(port, request, std::min(perConnection, count - done))) g_failed = true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: serviceload PORT PATH REQUESTS THREADS [PER_CONNECTION]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request = std::string("POST ") + argv[2] +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Agent-Name: load\r\nContent-Length: 0\r\n\r\n";
  const long requests = std::atol(argv[3]);
  const int threads = std::atoi(argv[4]);
  const long perConnection = argc == 6 ? std::atol(argv[5]) : std::max(1L, requests / std::max(1, threads));
  if (threads < 1 || perConnection < 1) {
    std::fprintf(stderr, "serviceload: THREADS and PER_CONNECTION must be at least 1\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> drivers;
  for (int t = 0; t < threads; ++t) drivers.emplace_back(Drive, port, request, requests / threads, perConnection);
  for (std::thread& driver : drivers) driver.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.0f\n", static_cast<double>(requests / threads * threads) / seconds);
  return g_failed ? 1 : 0;
}
