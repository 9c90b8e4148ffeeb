#pragma once

#include <cstdint>

// The few socket calls the tests' loopback servers make, over POSIX sockets
// (testsockets_posix.cpp) or Winsock 2 (testsockets_win.cpp). Blocking
// sockets; every wait is bounded by its caller. Failures are return values,
// never exceptions or signals.
namespace testsupport::sockets {

#if defined(_WIN32)
using Socket = std::uintptr_t;  // SOCKET
#else
using Socket = int;
#endif
// INVALID_SOCKET on Windows, -1 elsewhere.
constexpr Socket kNoSocket = static_cast<Socket>(~Socket{0});

// Holds the platform's socket library for its lifetime (WSAStartup and
// WSACleanup on Windows, counted, so any number may live at once; nothing
// elsewhere). Throws std::runtime_error when the library does not start.
class CSocketLibrary {
 public:
  CSocketLibrary();
  ~CSocketLibrary();
  CSocketLibrary(const CSocketLibrary&) = delete;
  CSocketLibrary& operator=(const CSocketLibrary&) = delete;
};

// A socket listening on 127.0.0.1:`port` (0: a free port), its port in
// `boundPort`; kNoSocket when it cannot listen there. Another socket cannot
// share the port while it listens.
Socket ListenLoopback(int port, int backlog, int& boundPort);
// The next connection waiting on `listener`, with Nagle's delay off;
// kNoSocket when none could be taken.
Socket Accept(Socket listener);
// A connection to 127.0.0.1:`port`; kNoSocket when none is made.
Socket ConnectLoopback(int port);
// Makes reads and writes on `socket` return at once where they would block.
void SetNonBlocking(Socket socket);
// Waits up to `milliseconds` until `socket` can be read (`write` false: data
// or the peer's close waits) or written: 1 ready, 0 not yet, -1 failed.
int WaitFor(Socket socket, bool write, int milliseconds);
// At most `size` bytes read: their count, 0 when the peer closed, -1 on failure.
int Receive(Socket socket, char* buffer, int size);
// Writes up to `size` bytes: their count, or -1 on failure (a peer that is
// gone included; no SIGPIPE).
int Send(Socket socket, const char* data, int size);
// Ends the sending side (a FIN after what was sent).
void ShutdownSend(Socket socket);
// Ends both sides; a read or write blocked on `socket` in another thread returns.
void ShutdownBoth(Socket socket);
// Makes Close abort the connection with a reset (RST) instead of a FIN.
void ResetOnClose(Socket socket);
void Close(Socket socket);

}  // namespace testsupport::sockets
