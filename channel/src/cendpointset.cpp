/*
 * Chooses the endpoint for each attempt, either from a fixed list with back-off or from the one
 * server that discovery names. Pick hands out an index and URLs, and the caller reports the
 * outcome for that index through Answered or Failed, which steer later picks. In list mode they
 * change the failure count and the time until which an endpoint stays aside. In automatic mode
 * Failed marks the discovered server stale, and the next Pick runs Discover under the mutex and
 * copies the new URLs into the caller's cache.
 */
#include "cendpointset.h"

#include <algorithm>
#include <random>

#include "base/cbtext.h"
#include "channel/cchannelerror.h"
#include "dto/cdtotalvorserver.h"
#include "persistence/creaderxml.h"
#include "replytext.h"

namespace Channel {

namespace {

// A plain integer, so that the time fits the lock-free m_asideUntil and compares directly with the
// current time.
std::int64_t Nanoseconds(Clock::time_point at) noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// 50-100 % of `span`.
std::chrono::nanoseconds Jittered(std::chrono::nanoseconds span) noexcept {
  // One generator per thread, seeded at its first use there, so that concurrent failures need no
  // lock.
  thread_local std::minstd_rand random(std::random_device{}());
  // The draw is scaled to 0..1 and then to 0.5..1: a draw in the middle gives 0.75, so 200 ms
  // become 150 ms.
  const double share =
      0.5 + 0.5 * (static_cast<double>(random() - random.min()) / static_cast<double>(random.max() - random.min()));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(span.count()) * share));
}

// SWireRequest holds pointers to strings, so these fixed values are kept as objects that outlive
// each exchange.
const std::string kDiscoveryAgentName = "channel.discovery";
const std::string kDiscoveryVerb = "GET";
const std::string kNoBody;

}  // namespace

void SEndpointUrls::Assign(const std::string& base) {
  m_base = base;
  for (std::size_t kind = 0; kind < kAgentKindCount; ++kind)
    m_agentUrls[kind].assign(base).append("/agent/").append(PathName(static_cast<EAgentKind>(kind)));
}

CEndpointSet::CEndpointSet(const std::vector<SEndpointUrl>& endpoints, SBackoff backoff, const CLog& log)
    : m_backoff(backoff), m_log(log), m_automatic(false) {
  for (const SEndpointUrl& endpoint : endpoints) {
    // Held by pointer because the atomics inside make an SEndpoint neither copyable nor movable,
    // which a growing vector would need.
    m_endpoints.push_back(std::make_unique<SEndpoint>());
    m_endpoints.back()->m_urls.Assign(endpoint.m_base);
  }
}

CEndpointSet::CEndpointSet(const SEndpointUrl& discovery, std::string scheme, bool allowPlainBeyondLoopback,
                           SBackoff backoff, const CLog& log)
    : m_backoff(backoff),
      m_log(log),
      m_automatic(true),
      m_discoveryBase(discovery.m_base),
      m_scheme(std::move(scheme)),
      m_allowPlainBeyondLoopback(allowPlainBeyondLoopback) {
  // One entry without URLs, so that index 0, which Pick returns in automatic mode, is valid in
  // Answered and Failed.
  m_endpoints.push_back(std::make_unique<SEndpoint>());
}

CEndpointSet::~CEndpointSet() = default;

SPickedEndpoint CEndpointSet::Pick(std::size_t previous, SEndpointCache& cache, CEasyHandle& handle,
                                   const std::string& requestId, Clock::time_point deadline) {
  SPickedEndpoint picked;
  if (m_automatic) {
    // Not stale: the generation read after it is the one its clearing
    // published, so a cache of that generation holds the current server.
    if (m_stale.load(std::memory_order_acquire) || m_generation.load(std::memory_order_acquire) != cache.m_generation) {
      const std::lock_guard<std::mutex> guard(m_discoveryMutex);
      // Checked again under the mutex: a thread that waited here while another discovered finds
      // the flag cleared and uses that result instead of asking a second time.
      if (m_stale.load() && !Discover(handle, requestId, deadline, picked.m_detail)) {
        picked.m_cause = Clock::now() >= deadline ? ECause::eTimeOut : ECause::eDiscovery;
        return picked;
      }
      // Relaxed is enough here, as the generation is only written while this mutex is held.
      const std::uint64_t generation = m_generation.load(std::memory_order_relaxed);
      if (cache.m_generation != generation) {
        cache.m_urls = m_discovered;
        cache.m_generation = generation;
      }
    }
    picked.m_urls = &cache.m_urls;
    picked.m_ok = true;
    return picked;
  }
  const std::int64_t now = Nanoseconds(Clock::now());
  std::size_t best = m_endpoints.size();
  std::int64_t bestUntil = 0;
  // The first ready endpoint in list order wins. Otherwise the earliest end of time aside decides,
  // the earlier entry on a tie. With ends at 150 and 120 and the time at 100, the second is taken.
  // The previous endpoint takes part in that comparison too, so it is picked again when the others
  // are aside for longer.
  for (std::size_t i = 0; i < m_endpoints.size(); ++i) {
    const std::int64_t until = m_endpoints[i]->m_asideUntil.load(std::memory_order_relaxed);
    // The endpoint just tried comes last among those ready.
    const bool ready = until <= now && !(i == previous && m_endpoints.size() > 1);
    if (ready) {
      best = i;
      break;
    }
    if (best == m_endpoints.size() || until < bestUntil) {
      best = i;
      bestUntil = until;
    }
  }
  picked.m_index = best;
  picked.m_urls = &m_endpoints[best]->m_urls;
  picked.m_ok = true;
  return picked;
}

void CEndpointSet::Answered(std::size_t index) noexcept {
  SEndpoint& endpoint = *m_endpoints[index];
  // The usual case, no failure on record, ends after a plain read without writing to the shared
  // counter.
  if (endpoint.m_failures.load(std::memory_order_relaxed) == 0) return;
  // Of several answers arriving at once, only the one that swaps out a nonzero count clears the
  // time aside and logs.
  if (endpoint.m_failures.exchange(0) != 0) {
    endpoint.m_asideUntil.store(0, std::memory_order_relaxed);
    if (m_log.IsOn()) {
      const std::string base = m_automatic ? "the discovered server" : endpoint.m_urls.m_base;
      m_log.Write(ELogLevel::eInfo, "endpoint " + base + " answers again: taken back");
    }
  }
}

void CEndpointSet::Failed(std::size_t index, ECause cause) noexcept {
  SEndpoint& endpoint = *m_endpoints[index];
  if (m_automatic) {
    endpoint.m_failures.fetch_add(1);
    // Requests failing together log one warning: only the one that turns the flag on writes it.
    if (!m_stale.exchange(true))
      m_log.Write(ELogLevel::eWarning, std::string("the discovered server failed (") + CauseName(cause) +
                                           "): the discovery server is asked again");
    return;
  }
  const std::uint32_t failures = endpoint.m_failures.fetch_add(1) + 1;
  std::chrono::nanoseconds span = m_backoff.m_initial;
  // Doubles once per failure after the first. From 100 ms with a maximum of 1000 ms, the fourth
  // failure gives 800 ms and the fifth 1600 ms, cut to 1000 below. Stopping at the maximum also
  // keeps a long run of failures from overflowing the span.
  for (std::uint32_t i = 1; i < failures && span < m_backoff.m_max; ++i) span *= 2;
  span = std::min<std::chrono::nanoseconds>(span, m_backoff.m_max);
  const std::chrono::nanoseconds aside = Jittered(span);
  endpoint.m_asideUntil.store(Nanoseconds(Clock::now()) + aside.count(), std::memory_order_relaxed);
  if (m_log.IsOn()) {
    m_log.Write(ELogLevel::eWarning,
                "endpoint " + endpoint.m_urls.m_base + " set aside for " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(aside).count()) + " ms (" +
                    CauseName(cause) + ", failure " + std::to_string(failures) + ")");
  }
}

bool CEndpointSet::Discover(CEasyHandle& handle, const std::string& requestId, Clock::time_point deadline,
                            std::string& detail) {
  const std::string url = m_discoveryBase + "/agent/server";
  const SWireRequest request{&url, &kDiscoveryAgentName, &kDiscoveryVerb, &kNoBody, &requestId, nullptr, deadline};
  const SWireResult result = handle.Exchange(request);
  if (!result.m_ok) {
    detail = std::string("the discovery server at ") + m_discoveryBase + ": " + CauseName(result.m_cause) + ", " +
             result.m_detail;
    m_log.Write(ELogLevel::eError, detail);
    return false;
  }
  try {
    std::wstring xml;
    // The root is checked first, so that a reply carrying some other record is refused before it
    // is read as a server.
    if (!Cb::TryUtf8ToWide(result.m_body, xml) || RootName(xml) != L"Dto.CDtoTalvorServer")
      throw CChannelError("the reply is not a Dto.CDtoTalvorServer");
    Dto::CDtoTalvorServer server;
    Persistence::CReaderXml(xml.c_str()).Read(server);
    const std::string address = Cb::WideToUtf8(server.GetAddress().Str());
    if (address.empty() || server.GetPort() == 0 || server.GetPort() > 65535)
      throw CChannelError("the server record names no address and port");
    const bool ipv6 = address.find(':') != std::string::npos;
    // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port 8080
    // becomes "[::1]:8080". Parse applies the same rules as to a configured endpoint, and its
    // exception is caught below.
    const SEndpointUrl endpoint = SEndpointUrl::Parse(
        m_scheme + "://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(server.GetPort()),
        m_allowPlainBeyondLoopback);
    // The order matters: URLs, generation, then the flag. Were the flag cleared first, a request
    // could see it clear beside the old generation and go on using the failed server's cached
    // URLs.
    m_discovered.Assign(endpoint.m_base);
    m_generation.fetch_add(1, std::memory_order_release);
    m_stale.store(false, std::memory_order_release);
    m_log.Write(ELogLevel::eInfo, "the discovery server names the server " + endpoint.m_base);
    return true;
  } catch (const std::exception& exception) {
    detail = std::string("the discovery server at ") + m_discoveryBase + ": " + exception.what();
  } catch (...) {
    detail = std::string("the discovery server at ") + m_discoveryBase + ": the reply does not read";
  }
  // m_stale stays set after a failure, so the next Pick asks the discovery server again.
  m_log.Write(ELogLevel::eError, detail);
  return false;
}

std::string CEndpointSet::Describe() const {
  if (!m_automatic) {
    std::string text;
    for (const auto& endpoint : m_endpoints) text += (text.empty() ? "" : ", ") + endpoint->m_urls.m_base;
    return text;
  }
  // Discover writes m_discovered under this mutex, which is held during its exchange too, so this
  // call may wait for a discovery under way.
  const std::lock_guard<std::mutex> guard(m_discoveryMutex);
  return "discovery " + m_discoveryBase + " -> " +
         (m_discovered.m_base.empty() ? std::string("(not asked yet)") : m_discovered.m_base);
}

}  // namespace Channel
