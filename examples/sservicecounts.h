#pragma once

#include <cstdint>

// What a carrier of requests (the simulated service, the HTTP transport) did.
struct SServiceCounts {
  std::uint64_t m_served = 0;       // replies of the service delivered
  std::uint64_t m_failed = 0;       // requests that could not be carried, answered with an error reply
  std::uint64_t m_late = 0;         // replies dropped: the watchdog had answered already
  std::uint64_t m_withheld = 0;     // requests never answered on purpose (--never)
  std::uint64_t m_undelivered = 0;  // deliveries InvokeMessage refused
  std::uint64_t m_unanswered = 0;   // requests not yet answered when the service stopped
};
