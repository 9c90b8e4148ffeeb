/*
 * A background thread wakes once per tick, walks the connections under the mutex and shuts down
 * sockets whose deadline has passed. Add and Remove take the same mutex, while deadlines change
 * through a relaxed atomic without it, so moving one never waits for a sweep.
 */
#include "cconnectionsweeper.h"

#include <sys/socket.h>

using Clock = std::chrono::steady_clock;

CConnectionSweeper::CConnectionSweeper(std::chrono::milliseconds tick) : m_tick(tick) {
  // Started in the body, once the mutex, list and flag that Sweep uses exist.
  m_thread = std::thread([this] { Sweep(); });
}

CConnectionSweeper::~CConnectionSweeper() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

CConnectionSweeper::SConnection* CConnectionSweeper::Add(int fd, Clock::time_point deadline) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_connections.emplace_front();
  SConnection& connection = m_connections.front();
  connection.m_fd = fd;
  connection.m_at = m_connections.begin();
  SetDeadline(&connection, deadline);
  return &connection;
}

void CConnectionSweeper::Remove(SConnection* connection) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  // The stored iterator finds the entry without a search; list iterators stay valid while other
  // entries come and go.
  m_connections.erase(connection->m_at);
}

void CConnectionSweeper::SetDeadline(SConnection* connection, Clock::time_point deadline) noexcept {
  // A deadline is never 0, so that 0 can mean none.
  const std::int64_t ticks = deadline.time_since_epoch().count();
  connection->m_deadline.store(ticks == 0 ? 1 : ticks, std::memory_order_relaxed);
}

void CConnectionSweeper::ClearDeadline(SConnection* connection) noexcept {
  connection->m_deadline.store(0, std::memory_order_relaxed);
}

void CConnectionSweeper::Sweep() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Gives up the mutex while waiting; false means a tick passed without a stop.
  while (!m_wake.wait_for(lock, m_tick, [this] { return m_stopping; })) {
    const std::int64_t now = Clock::now().time_since_epoch().count();
    for (SConnection& connection : m_connections) {
      const std::int64_t deadline = connection.m_deadline.load(std::memory_order_relaxed);
      // m_shut keeps a connection that still awaits Remove from being counted twice.
      if (connection.m_shut || deadline == 0 || deadline > now) continue;
      ::shutdown(connection.m_fd, SHUT_RDWR);
      connection.m_shut = true;
      m_swept.fetch_add(1, std::memory_order_relaxed);
    }
  }
}
