/*
 * Lends HTTP clients to threads and takes them back when the lease ends. Lease reuses an idle
 * client or makes one, and the lease's destructor hands it to Return. The mutex guards the idle
 * list and the counter; a lease keeps a raw pointer to the pool, which must outlive it.
 */
#include "chttpconnectionpool.h"

#include <httplib.h>

#include <utility>

// m_wasOpen is declared after m_client, so it is set last and must read the member, as the
// parameter has been moved from.
CHttpConnectionPool::CLease::CLease(CHttpConnectionPool* pool, std::unique_ptr<httplib::Client> client) noexcept
    : m_pool(pool), m_client(std::move(client)), m_wasOpen(m_client && m_client->is_socket_open() != 0) {}

// Nulling the source's pool keeps its destructor from returning anything.
CHttpConnectionPool::CLease::CLease(CLease&& other) noexcept
    : m_pool(std::exchange(other.m_pool, nullptr)), m_client(std::move(other.m_client)), m_wasOpen(other.m_wasOpen) {}

CHttpConnectionPool::CLease::~CLease() {
  if (m_pool && m_client) m_pool->Return(std::move(m_client), m_wasOpen);
}

CHttpConnectionPool::CHttpConnectionPool(SServiceAddress address) : m_address(std::move(address)) {}

CHttpConnectionPool::~CHttpConnectionPool() = default;

CHttpConnectionPool::CLease CHttpConnectionPool::Lease() {
  std::unique_ptr<httplib::Client> client;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_idle.empty()) {
      // The client returned last is reused first.
      client = std::move(m_idle.back());
      m_idle.pop_back();
    }
  }
  if (!client) {
    client = std::make_unique<httplib::Client>(m_address.m_host, m_address.m_port);
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
  }
  return CLease(this, std::move(client));
}

std::uint64_t CHttpConnectionPool::GetConnectionCount() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_made;
}

void CHttpConnectionPool::Return(std::unique_ptr<httplib::Client> client, bool wasOpen) noexcept {
  // Counts only closed to open: a socket open at both ends of the lease adds nothing, even if it
  // reconnected in between.
  const bool connected = !wasOpen && client->is_socket_open() != 0;
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (connected) ++m_made;
  m_idle.push_back(std::move(client));
}
