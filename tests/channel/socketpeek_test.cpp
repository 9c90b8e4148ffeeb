// The look at a kept connection before it carries another request, on this
// platform's sockets: an idle connection may carry it; one with a byte
// waiting, or closed or reset by the peer, may not.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "socketpeek.h"
#include "testsockets.h"

namespace {

namespace sockets = testsupport::sockets;

struct SPeerCase {
  const char* m_name;
  std::function<void(sockets::Socket)> m_peerDoes;
  bool m_closes;   // the peer's socket is gone after m_peerDoes
  bool m_pending;  // what the look must find
};

TEST(SocketPeekTest, FindsInputOrThePeersCloseOrResetAndNothingOnAnIdleConnection) {
  const sockets::CSocketLibrary library;
  const SPeerCase rows[] = {
      {"idle", [](sockets::Socket) {}, false, false},
      {"a byte waits", [](sockets::Socket peer) { sockets::Send(peer, "x", 1); }, false, true},
      {"closed by the peer",
       [](sockets::Socket peer) {
         sockets::ShutdownBoth(peer);
         sockets::Close(peer);
       },
       true, true},
      {"reset by the peer",
       [](sockets::Socket peer) {
         sockets::ResetOnClose(peer);
         sockets::Close(peer);
       },
       true, true},
  };
  for (const SPeerCase& row : rows) {
    SCOPED_TRACE(row.m_name);
    int port = 0;
    const sockets::Socket listener = sockets::ListenLoopback(0, 1, port);
    ASSERT_NE(listener, sockets::kNoSocket);
    const sockets::Socket client = sockets::ConnectLoopback(port);
    ASSERT_NE(client, sockets::kNoSocket);
    const sockets::Socket peer = sockets::Accept(listener);
    ASSERT_NE(peer, sockets::kNoSocket);
    sockets::Close(listener);
    // As the HTTP client leaves its sockets.
    sockets::SetNonBlocking(client);
    EXPECT_FALSE(Channel::HasPendingInput(client)) << "before the peer did anything";

    row.m_peerDoes(peer);
    // What the peer did reaches the client in a moment: looked for until seen.
    bool pending = Channel::HasPendingInput(client);
    for (int i = 0; i < 400 && row.m_pending && !pending; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pending = Channel::HasPendingInput(client);
    }
    if (!row.m_pending) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pending = Channel::HasPendingInput(client);
    }
    EXPECT_EQ(pending, row.m_pending);
    EXPECT_EQ(Channel::HasPendingInput(client), row.m_pending) << "asked again";
    if (row.m_pending && !row.m_closes) {
      char byte = 0;
      EXPECT_EQ(sockets::Receive(client, &byte, 1), 1) << "the look took the byte";
      EXPECT_EQ(byte, 'x');
    }
    if (!row.m_closes) sockets::Close(peer);
    sockets::Close(client);
  }
}

}  // namespace
