#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>

// Bounds the time a client may take, however it spreads its bytes: each
// connection carries a deadline, and a thread of the sweeper's own shuts the
// socket of every connection past its deadline down (shutdown(2)), so that the
// server's loop sees the connection end and closes it. A time-out that restarts
// with every byte cannot do that.
//
// Threads: Add, Remove and SetDeadline may be called from any thread. A
// connection's socket stays open until Remove has returned, so the sweeper
// never shuts a socket down that another connection reuses.
class CConnectionSweeper {
 public:
  struct SConnection;

  // Starts the sweeper's thread; it looks every `tick`.
  explicit CConnectionSweeper(std::chrono::milliseconds tick);
  // Stops the thread.
  ~CConnectionSweeper();
  CConnectionSweeper(const CConnectionSweeper&) = delete;
  CConnectionSweeper& operator=(const CConnectionSweeper&) = delete;

  // A connection on socket `fd`, due at `deadline`. Owned by the sweeper until Remove.
  SConnection* Add(int fd, std::chrono::steady_clock::time_point deadline);
  // Forgets the connection; call before its socket is closed.
  void Remove(SConnection* connection);
  // The time by which the connection must have moved on.
  static void SetDeadline(SConnection* connection, std::chrono::steady_clock::time_point deadline) noexcept;
  // No deadline: the service, not the client, holds the connection.
  static void ClearDeadline(SConnection* connection) noexcept;

  // Connections shut down so far.
  std::uint64_t GetSweptCount() const noexcept { return m_swept.load(); }

 private:
  void Sweep();

  const std::chrono::milliseconds m_tick;
  std::mutex m_mutex;  // guards m_connections and m_stopping
  std::condition_variable m_wake;
  std::list<SConnection> m_connections;
  bool m_stopping = false;
  std::atomic<std::uint64_t> m_swept{0};
  std::thread m_thread;
};

struct CConnectionSweeper::SConnection {
  int m_fd = -1;
  std::atomic<std::int64_t> m_deadline{0};  // steady_clock ticks; 0: none
  bool m_shut = false;                      // under the sweeper's mutex
  std::list<SConnection>::iterator m_at;
};
