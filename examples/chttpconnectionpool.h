#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sserviceaddress.h"

namespace httplib {
class Client;
}

// Keep-alive HTTP connections to one service, shared by the host's threads.
// A connection serves one request at a time: a thread leases one, sends, and
// the lease returns it to the idle connections, whose sockets stay open for
// the next request. A lease finds an idle connection or makes a new one, so the
// pool grows to the number of requests in flight at once and no further.
//
// Threads: any thread may lease. A connection is used by one thread at a time,
// the one holding its lease: the pool never touches a leased connection.
class CHttpConnectionPool {
 public:
  // One leased connection; returns it to the pool when destroyed.
  class CLease {
   public:
    CLease() = default;
    CLease(CLease&& other) noexcept;
    CLease& operator=(CLease&&) = delete;
    ~CLease();

    httplib::Client* Get() const noexcept { return m_client.get(); }

   private:
    friend class CHttpConnectionPool;
    CLease(CHttpConnectionPool* pool, std::unique_ptr<httplib::Client> client) noexcept;

    CHttpConnectionPool* m_pool = nullptr;
    std::unique_ptr<httplib::Client> m_client;
    bool m_wasOpen = false;  // the socket was open when leased
  };

  explicit CHttpConnectionPool(SServiceAddress address);
  ~CHttpConnectionPool();
  CHttpConnectionPool(const CHttpConnectionPool&) = delete;
  CHttpConnectionPool& operator=(const CHttpConnectionPool&) = delete;

  // An idle connection, or a new one. Throws std::bad_alloc.
  CLease Lease();

  // The connections made so far: leases that found their socket closed and
  // gave it back open.
  std::uint64_t GetConnectionCount() const;

 private:
  void Return(std::unique_ptr<httplib::Client> client, bool wasOpen) noexcept;

  const SServiceAddress m_address;
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<httplib::Client>> m_idle;
  std::uint64_t m_made = 0;
};
