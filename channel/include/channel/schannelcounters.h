#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "channel/ecause.h"

namespace Channel {

// What a channel did for one agent kind (or for all, summed), since it was built.
struct SChannelCounters {
  std::uint64_t m_requests = 0;      // requests the callbacks took
  std::uint64_t m_replies = 0;       // replies of the service delivered
  std::uint64_t m_errorReplies = 0;  // error replies of the channel delivered (by cause below)
  std::uint64_t m_attempts = 0;      // exchanges started, retries included
  std::uint64_t m_retries = 0;       // attempts after the first
  std::uint64_t m_timeOuts = 0;      // error replies for a deadline passed (also under ECause::eTimeOut)
  std::uint64_t m_undelivered = 0;   // replies InvokeMessage refused (no agent of the name)
  std::uint64_t m_connections = 0;   // connections opened (the rest of the attempts reused one)
  std::array<std::uint64_t, kCauseCount> m_errorsByCause{};  // error replies by ECause, indexed by its value
  // Latency from the callback's entry to the reply's delivery, over every
  // request answered; from a histogram, about 6 % exact. Zero without requests.
  std::chrono::microseconds m_p50{0};
  std::chrono::microseconds m_p90{0};
  std::chrono::microseconds m_p99{0};

  // The error replies of one cause.
  std::uint64_t ErrorsOf(ECause cause) const { return m_errorsByCause[static_cast<std::size_t>(cause)]; }
};

// What a channel carries at this moment.
struct SChannelLoad {
  unsigned int m_inFlight = 0;  // requests on the wire
  unsigned int m_queued = 0;    // requests waiting for a place in flight
};

}  // namespace Channel
