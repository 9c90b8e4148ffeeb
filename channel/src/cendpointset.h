#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceasyhandle.h"
#include "channel/eagentkind.h"
#include "clog.h"
#include "sendpointurl.h"

namespace Channel {

// The URLs of one endpoint, made once per endpoint.
struct SEndpointUrls {
  std::string m_base;                                    // scheme://host:port[/prefix]
  std::array<std::string, kAgentKindCount> m_agentUrls;  // m_base + "/agent/" + PathName(kind)

  void Assign(const std::string& base);
};

// What a handle keeps of the discovered server (automatic mode): its URLs as
// of a generation of the set. Owned by the one request that holds the handle.
struct SEndpointCache {
  std::uint64_t m_generation = 0;  // 0: nothing kept yet
  SEndpointUrls m_urls;
};

// The endpoint an attempt goes to. The texts belong to the set, or to the
// cache Pick was given, and stay valid until that cache's next Pick.
struct SPickedEndpoint {
  std::size_t m_index = 0;
  const SEndpointUrls* m_urls = nullptr;  // null when !m_ok
  bool m_ok = false;                      // false: no endpoint (discovery failed), m_cause says why
  ECause m_cause = ECause::eDiscovery;
  std::string m_detail;
};

// The endpoints of a channel, tried in their order.
//
// A failing endpoint is set aside: for the initial back-off, doubled with each
// further failure up to the maximum, with jitter (50-100 % of it). An endpoint
// whose time aside has passed is tried again, and taken back on its first
// answer. When every endpoint is aside, the one whose time ends first is tried.
//
// In automatic mode there is one endpoint, the server the discovery server
// names: asked for at the first request, and again after the server failed.
//
// Threads: any number at once; the back-off state is atomic. The discovered
// server's URLs are guarded by a mutex and numbered by a generation, which is
// atomic: a request whose cache holds the current generation takes neither
// the mutex nor a copy.
class CEndpointSet {
 public:
  struct SBackoff {
    std::chrono::milliseconds m_initial;
    std::chrono::milliseconds m_max;
  };

  CEndpointSet(const std::vector<SEndpointUrl>& endpoints, SBackoff backoff, const CLog& log);
  // Automatic mode: the servers come from the discovery server at `discovery`,
  // reached with `scheme`, each checked as an endpoint of its own.
  CEndpointSet(const SEndpointUrl& discovery, std::string scheme, bool allowPlainBeyondLoopback, SBackoff backoff,
               const CLog& log);
  ~CEndpointSet();

  // The endpoint for the next attempt; another than `previous` when there is
  // one (npos: none tried yet). In automatic mode it may first ask the
  // discovery server, on `handle`, within `deadline`, and refreshes `cache`
  // when the discovered server changed.
  SPickedEndpoint Pick(std::size_t previous, SEndpointCache& cache, CEasyHandle& handle, const std::string& requestId,
                       Clock::time_point deadline);
  void Answered(std::size_t index) noexcept;
  void Failed(std::size_t index, ECause cause) noexcept;

  std::size_t Size() const noexcept { return m_endpoints.size(); }
  std::string Describe() const;

 private:
  struct SEndpoint {
    SEndpointUrls m_urls;                       // fixed; in automatic mode unused (see m_discovered)
    std::atomic<std::int64_t> m_asideUntil{0};  // steady clock, ns since its epoch
    std::atomic<std::uint32_t> m_failures{0};
  };

  bool Discover(CEasyHandle& handle, const std::string& requestId, Clock::time_point deadline, std::string& detail);

  std::vector<std::unique_ptr<SEndpoint>> m_endpoints;
  const SBackoff m_backoff;
  const CLog& m_log;

  // Automatic mode.
  const bool m_automatic;
  std::string m_discoveryBase;
  std::string m_scheme;
  bool m_allowPlainBeyondLoopback = false;
  // One discovery at a time; guards m_discovered. A request waits here at
  // most until the deadline of the one discovering, which began earlier with
  // the same deadline span, so ends before its own.
  mutable std::mutex m_discoveryMutex;
  SEndpointUrls m_discovered;
  // Counts the servers discovered; written under the mutex after m_discovered.
  std::atomic<std::uint64_t> m_generation{0};
  // Set when the discovered server failed; cleared under the mutex after
  // m_generation.
  std::atomic<bool> m_stale{true};
};

}  // namespace Channel
