#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/cstringt.h"
#include "ceasyhandle.h"
#include "cendpointset.h"
#include "channel/eagentkind.h"
#include "channel/sagentexports.h"
#include "channel/schannelcounters.h"
#include "channel/schanneloptions.h"
#include "clatencyhistogram.h"
#include "clog.h"
#include "stlsmaterial.h"

namespace Channel {

// Where a channel's servers come from.
struct SServerSource {
  std::vector<SEndpointUrl> m_endpoints;  // the endpoints; or, automatic:
  bool m_automatic = false;
  SEndpointUrl m_discovery;  // the discovery server
};

// The work of a CChannel: admission, the attempts over the endpoints, the
// delivery and the counters. See cchannel.h for the contract.
//
// Threads: OnRequest on any number of threads. A place in flight is taken
// with a compare-and-swap of m_inFlight and a handle by claiming its slot, so
// that the usual request takes no lock; only a request that must wait for a
// place, and the one that frees a place while another waits, take m_mutex
// (the waiters' condition and Stop). A thread tries the slot it claimed last
// first, so that while no more threads than slots ask, each keeps one handle
// (and its connection) to itself. The counters are atomic, in stripes that
// threads share as few as there are stripes, summed when read.
class CChannelCore {
 public:
  CChannelCore(const SAgentExports& exports, SChannelOptions options, STlsMaterial tls, const SServerSource& source,
               std::chrono::milliseconds deadline);
  ~CChannelCore();

  // Carries one request of the agent `wideName` and delivers its reply or an
  // error reply before it returns. True when a reply was delivered. Never throws.
  bool OnRequest(EAgentKind kind, const std::wstring& wideName, const std::string& name, const TCHAR* verb,
                 const TCHAR* body) noexcept;

  void Stop() noexcept;

  // The counters of `kind`, or of all kinds summed when null.
  SChannelCounters GetCounters(const EAgentKind* kind) const;
  SChannelLoad GetLoad() const;
  const SAgentExports& Exports() const noexcept { return m_exports; }
  std::string DescribeEndpoints() const { return m_endpoints->Describe(); }
  std::chrono::milliseconds GetDeadline() const noexcept { return m_deadline; }
  const CLog& Log() const noexcept { return m_log; }

 private:
  struct SKindCounters {
    std::atomic<std::uint64_t> m_requests{0};
    std::atomic<std::uint64_t> m_replies{0};
    std::atomic<std::uint64_t> m_errorReplies{0};
    std::atomic<std::uint64_t> m_attempts{0};
    std::atomic<std::uint64_t> m_retries{0};
    std::atomic<std::uint64_t> m_timeOuts{0};
    std::atomic<std::uint64_t> m_undelivered{0};
    std::atomic<std::uint64_t> m_connections{0};
    std::array<std::atomic<std::uint64_t>, kCauseCount> m_causes{};
    CLatencyHistogram m_latency;
  };

  // The outcome of a request: a reply of the service or the cause of an error reply.
  struct SOutcome {
    bool m_ok = false;
    ECause m_cause = ECause::eInternal;
    std::wstring m_typeName;
    CStringW m_xml;  // filled once, at its length
    std::string m_detail;
  };

  // The counters of every kind and the latency of all, of a stripe.
  struct alignas(64) SStripe {
    std::array<SKindCounters, kAgentKindCount> m_kinds;
    CLatencyHistogram m_allLatency;
  };
  static constexpr std::size_t kStripes = 8;

  // The texts of a request, kept with its handle so that their room is reused.
  struct SRequestTexts {
    std::string m_verb;  // UTF-8
    std::string m_body;  // UTF-8
    std::string m_requestId;
  };

  // One handle, used by one request at a time; a cache line each. All but
  // m_busy belong to the request that claimed the slot.
  struct alignas(64) SHandleSlot {
    std::atomic<bool> m_busy{false};
    std::unique_ptr<CEasyHandle> m_handle;  // made by its first user
    SEndpointCache m_endpoint;
    SRequestTexts m_texts;
    // The request ids [m_nextId, m_endId) taken from the channel's for this slot.
    std::uint64_t m_nextId = 0;
    std::uint64_t m_endId = 0;
  };
  // Request ids a slot takes from the channel's counter at a time.
  static constexpr std::uint64_t kIdBlock = 256;

  // A place in flight and the slot of its handle, or the cause there is none.
  bool Admit(Clock::time_point deadline, SHandleSlot*& slot, ECause& cause) noexcept;
  void Leave(SHandleSlot& slot) noexcept;
  // Takes a place in flight when one is free.
  bool TryTakePlace() noexcept;
  void GivePlaceBack() noexcept;
  SOutcome Carry(SHandleSlot& slot, EAgentKind kind, const std::string& name, const TCHAR* verb, const TCHAR* body,
                 Clock::time_point deadline, SKindCounters& counters);
  // The reply of a successful exchange, or the cause it is not one.
  static SOutcome ReplyOf(SWireResult& result);
  // Waits before an attempt on the endpoint just tried; false when stopped.
  bool Pause(Clock::time_point deadline) noexcept;
  bool Deliver(const std::wstring& wideName, const SOutcome& outcome, SKindCounters& counters) noexcept;
  // The next request id of `slot` into `id`: unique in the channel.
  void NextRequestId(SHandleSlot& slot, std::string& id);
  // The stripe of the calling thread.
  SStripe& Stripe() noexcept;

  const SAgentExports m_exports;
  const SChannelOptions m_options;
  const STlsMaterial m_tls;
  const std::chrono::milliseconds m_deadline;
  const CLog m_log;
  std::unique_ptr<CEndpointSet> m_endpoints;
  const std::string m_idPrefix;
  const std::uint64_t m_channelId;  // unique in the process, for the threads' slot hints
  alignas(64) std::atomic<std::uint64_t> m_nextId{1};
  std::atomic<std::size_t> m_nextHome{0};  // the first slot a thread new to the channel tries

  alignas(64) std::atomic<unsigned int> m_inFlight{0};
  alignas(64) std::atomic<bool> m_stopped{false};
  std::atomic<unsigned int> m_waiting{0};
  std::mutex m_mutex;                  // for the conditions below
  std::condition_variable m_wake;      // a place in flight freed, or Stop
  std::condition_variable m_stopWake;  // Stop, for the pauses between attempts
  // m_maxInFlight slots: a request in flight always finds a free one.
  std::unique_ptr<SHandleSlot[]> m_handles;

  std::unique_ptr<SStripe[]> m_stripes;
};

}  // namespace Channel
