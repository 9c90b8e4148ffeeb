/*
 * Carries one agent request from the callback to the delivered reply, on the calling thread.
 * OnRequest gets a place in flight from Admit, Carry sends the request with retries through the
 * slot's handle, and Deliver passes the reply or an error DTO to InvokeMessage. Places are an
 * atomic count; the mutex and condition variables serve waiting, waking and stopping. A place is
 * taken before a handle slot and given back after it, so a search for a slot always ends and Stop
 * can free the handles once the count is zero.
 */
#include "cchannelcore.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>

#include "base/cbtext.h"
#include "channel/cchannel.h"
#include "replytext.h"

namespace Channel {

namespace {

// Two 32-bit values as 16 hex digits, 17 characters with the terminator. The prefix keeps apart
// the ids of different channels, as each numbers its own requests.
std::string RandomPrefix() {
  std::random_device device;
  char text[20];
  std::snprintf(text, sizeof(text), "%08x%08x", device(), device());
  return text;
}

// The match is exact, so a value still carrying parameters such as a charset is refused. An empty
// type passes; ReplyOf's later checks then judge the body.
bool IsXmlType(const std::string& mediaType) {
  return mediaType.empty() || mediaType == "application/xml" || mediaType == "text/xml";
}

// Failures before any byte of a reply, and a 503: another attempt may succeed.
bool IsRetryable(const SWireResult& result) {
  // A time-out is not tried again, as one deadline covers all attempts. Once a byte of the reply
  // has come, the service has taken the request, and a repeat could make it act twice.
  switch (result.m_cause) {
    case ECause::eConnectRefused:
    case ECause::eConnectFailed:
    case ECause::eTlsHandshake:
    case ECause::eDiscovery: return true;
    case ECause::eConnectionLost: return !result.m_replyStarted;
    case ECause::eHttpStatus: return result.m_status == 503;
    default: return false;
  }
}

// Failures that say something about the endpoint, not about the request.
bool IsEndpointFault(ECause cause, long status) {
  // Decides whether Carry reports a failure to the endpoint set. This differs from IsRetryable: a
  // bad certificate counts against the endpoint though the request is not repeated, and a 404 does
  // neither.
  switch (cause) {
    case ECause::eConnectRefused:
    case ECause::eConnectFailed:
    case ECause::eConnectionLost:
    case ECause::eTlsHandshake:
    case ECause::eCertificate:
    case ECause::eHostName:
    case ECause::eTimeOut: return true;
    case ECause::eHttpStatus: return status == 503;
    default: return false;
  }
}

// Ids start at 1, as 0 marks an unused hint. They are not reused, so a hint left by a destroyed
// channel cannot match a later one at the same address.
std::atomic<std::uint64_t> g_nextChannelId{1};
std::atomic<std::size_t> g_nextStripe{0};

// The slot a thread claimed last in one of the channels it used most lately.
struct SSlotHint {
  std::uint64_t m_channel = 0;  // 0: unused
  std::size_t m_slot = 0;
};
constexpr std::size_t kSlotHints = 4;
thread_local std::array<SSlotHint, kSlotHints> t_slotHints;
thread_local std::size_t t_nextSlotHint = 0;

// `wide` as UTF-8 into `out`, in out's room; an unconvertible character
// becomes the byte 0xFF, as Cb::WideToUtf8 has it.
void AssignUtf8(std::wstring_view wide, std::string& out) {
  out.clear();
  Cb::AppendUtf8(wide, out, false);
}

int ErrorIdOf(ECause cause) {
  switch (cause) {
    case ECause::eTimeOut: return kChannelTimeOutErrorId;
    case ECause::eBusy: return kChannelBusyErrorId;
    default: return kChannelErrorId;
  }
}

}  // namespace

// The options are moved into m_options first, so the log and the slot array are set up from the
// member, not from the emptied parameter. That relies on m_options being declared ahead of them.
CChannelCore::CChannelCore(const SAgentExports& exports, SChannelOptions options, STlsMaterial tls,
                           const SServerSource& source, std::chrono::milliseconds deadline)
    : m_exports(exports),
      m_options(std::move(options)),
      m_tls(std::move(tls)),
      m_deadline(deadline),
      m_log(m_options.m_log),
      m_idPrefix(RandomPrefix()),
      m_channelId(g_nextChannelId.fetch_add(1)),
      m_handles(std::make_unique<SHandleSlot[]>(m_options.m_maxInFlight)),
      m_stripes(std::make_unique<SStripe[]>(kStripes)) {
  const CEndpointSet::SBackoff backoff{m_options.m_backoffInitial, m_options.m_backoffMax};
  if (source.m_automatic) {
    m_endpoints = std::make_unique<CEndpointSet>(source.m_discovery, m_options.m_discoveryScheme,
                                                 m_options.m_allowPlainHttpBeyondLoopback, backoff, m_log);
  } else {
    m_endpoints = std::make_unique<CEndpointSet>(source.m_endpoints, backoff, m_log);
  }
}

CChannelCore::~CChannelCore() { Stop(); }

// The deadline is fixed on entry, so the wait for a place, all attempts and the pauses between
// them share it. Deliver runs on each path, also when no place was gained; that gives every
// request its one reply.
bool CChannelCore::OnRequest(EAgentKind kind, const std::wstring& wideName, const std::string& name, const TCHAR* verb,
                             const TCHAR* body) noexcept {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + m_deadline;
  SStripe& stripe = Stripe();
  SKindCounters& counters = stripe.m_kinds[static_cast<std::size_t>(kind)];
  counters.m_requests.fetch_add(1, std::memory_order_relaxed);
  SOutcome outcome;
  SHandleSlot* slot = nullptr;
  if (Admit(deadline, slot, outcome.m_cause)) {
    // Whatever is thrown here, by the host's header function too, must not get past Leave: the
    // place would stay taken and Stop would wait for it forever.
    try {
      // Made by the first request that owns the slot and kept for later ones; Stop frees it.
      if (!slot->m_handle) slot->m_handle = std::make_unique<CEasyHandle>(m_tls, m_options.m_maxReplyBytes, m_stopped);
      outcome = Carry(*slot, kind, name, verb, body, deadline, counters);
    } catch (...) {
      outcome = SOutcome();
      outcome.m_detail = "out of memory";
    }
    Leave(*slot);
  }
  // None after its deadline: a reply that came too late is a time-out.
  if (outcome.m_ok && Clock::now() > deadline) {
    outcome = SOutcome();
    outcome.m_cause = ECause::eTimeOut;
  }
  const bool delivered = Deliver(wideName, outcome, counters);
  const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  // Recorded twice: the kind's histogram serves GetCounters for one kind, the stripe's serves the
  // sum over all kinds.
  counters.m_latency.Record(latency);
  stripe.m_allLatency.Record(latency);
  return delivered;
}

// A thread gets its index once and uses it in all channels. Indexes wrap at kStripes, so threads
// can share a stripe and its counters must stay atomic.
CChannelCore::SStripe& CChannelCore::Stripe() noexcept {
  thread_local const std::size_t index = g_nextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return m_stripes[index];
}

bool CChannelCore::TryTakePlace() noexcept {
  unsigned int inFlight = m_inFlight.load();
  // A failed exchange reloads inFlight, so the limit is checked again before each try and the
  // count never passes m_maxInFlight.
  while (inFlight < m_options.m_maxInFlight) {
    if (m_inFlight.compare_exchange_weak(inFlight, inFlight + 1)) return true;
  }
  return false;
}

void CChannelCore::GivePlaceBack() noexcept {
  m_inFlight.fetch_sub(1);
  // A waiter counted itself before it looked for a place, so either it sees
  // this place or it is counted here; the lock makes sure it is waiting then.
  if (m_waiting.load() != 0 || m_stopped.load()) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    // Waiters and Stop sleep on the same condition variable; notify_one might wake only one that
    // cannot proceed and leave the right one asleep.
    m_wake.notify_all();
  }
}

// On true the caller owns a place and `slot`, and must call Leave. On false it owns neither, and
// `cause` says why.
bool CChannelCore::Admit(Clock::time_point deadline, SHandleSlot*& slot, ECause& cause) noexcept {
  if (m_stopped.load()) {
    cause = ECause::eStopped;
    return false;
  }
  // Tried before looking at the queue, so a new request can take a freed place ahead of those
  // waiting.
  bool took = TryTakePlace();
  if (!took) {
    try {
      std::unique_lock<std::mutex> lock(m_mutex);
      // m_waiting grows only under this mutex, so check and increment cannot be split by another
      // thread and the queue never exceeds m_maxQueued.
      if (m_waiting.load() >= m_options.m_maxQueued) {
        cause = ECause::eBusy;
        return false;
      }
      m_waiting.fetch_add(1);
      // The predicate itself takes the place, so a woken thread that finds none left goes back to
      // waiting. It is evaluated once more at the deadline, so a place freed just then still
      // counts.
      m_wake.wait_until(lock, deadline, [this, &took] { return m_stopped.load() || (took = TryTakePlace()); });
      m_waiting.fetch_sub(1);
      // Stop waits for the last waiter too.
      if (m_stopped.load()) m_wake.notify_all();
    } catch (...) {
      if (took) GivePlaceBack();
      cause = ECause::eInternal;
      return false;
    }
    if (!took && !m_stopped.load()) {
      cause = ECause::eTimeOut;
      return false;
    }
  }
  // Stop came first: the place goes back unused.
  if (m_stopped.load()) {
    if (took) GivePlaceBack();
    cause = ECause::eStopped;
    return false;
  }
  // Busy slots never outnumber the places taken, so one is free; a thread
  // starts where it found one last time in this channel.
  SSlotHint* hint = nullptr;
  for (SSlotHint& candidate : t_slotHints) {
    if (candidate.m_channel == m_channelId) hint = &candidate;
  }
  if (!hint) {
    // The oldest claim is overwritten: a thread's fifth channel takes over the hint of its first.
    hint = &t_slotHints[t_nextSlotHint++ % kSlotHints];
    hint->m_channel = m_channelId;
    hint->m_slot = m_nextHome.fetch_add(1, std::memory_order_relaxed);
  }
  const std::size_t count = m_options.m_maxInFlight;
  // A new hint of 10 with 8 slots starts at 2 and goes on to 7, 0, 1. The acquire pairs with the
  // release in Leave, so the last owner's changes to the handle and texts are visible.
  for (std::size_t i = hint->m_slot % count;; i = (i + 1) % count) {
    bool expected = false;
    if (m_handles[i].m_busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      hint->m_slot = i;
      slot = &m_handles[i];
      return true;
    }
  }
}

// The slot is freed before the place. The other way round, a thread could hold a place while every
// slot still looked busy.
void CChannelCore::Leave(SHandleSlot& slot) noexcept {
  slot.m_busy.store(false, std::memory_order_release);
  GivePlaceBack();
}

// Runs the attempts of one request, all with the same id, texts and extra headers. The slot
// belongs to this thread until Leave, so its buffers are used without a lock and keep their room
// for the next request.
CChannelCore::SOutcome CChannelCore::Carry(SHandleSlot& slot, EAgentKind kind, const std::string& name,
                                           const TCHAR* verb, const TCHAR* body, Clock::time_point deadline,
                                           SKindCounters& counters) {
  CEasyHandle& handle = *slot.m_handle;
  std::string& verbText = slot.m_texts.m_verb;
  AssignUtf8(verb ? verb : L"", verbText);
  // The verb travels in a header line: no control character gets there.
  std::replace_if(
      verbText.begin(), verbText.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }, '?');
  std::string& bodyText = slot.m_texts.m_body;
  AssignUtf8(body ? body : L"", bodyText);
  std::string& requestId = slot.m_texts.m_requestId;
  NextRequestId(slot, requestId);
  std::vector<std::string> extraHeaders;
  if (m_options.m_requestHeaders) {
    for (std::string& line : m_options.m_requestHeaders(name)) {
      // The explicit length 3 makes NUL one of the characters searched for; as a plain literal the
      // text would end before it. The colon test must precede front(), as it rules out an empty
      // line.
      if (line.find_first_of(std::string("\r\n\0", 3)) == std::string::npos && line.find(':') != std::string::npos &&
          line.front() != ':') {
        extraHeaders.push_back(std::move(line));
      } else {
        m_log.Write(ELogLevel::eWarning, "a request header line without a colon or with CR, LF or NUL dropped");
      }
    }
  }
  // The largest size_t value stands for no previous endpoint.
  std::size_t previous = static_cast<std::size_t>(-1);
  for (unsigned int attempt = 1;; ++attempt) {
    counters.m_attempts.fetch_add(1, std::memory_order_relaxed);
    SPickedEndpoint endpoint = m_endpoints->Pick(previous, slot.m_endpoint, handle, requestId, deadline);
    SWireResult result;
    if (endpoint.m_ok) {
      const std::string& url = endpoint.m_urls->m_agentUrls[static_cast<std::size_t>(kind)];
      result = handle.Exchange(SWireRequest{&url, &name, &verbText, &bodyText, &requestId, &extraHeaders, deadline});
      counters.m_connections.fetch_add(static_cast<std::uint64_t>(result.m_connectionsOpened),
                                       std::memory_order_relaxed);
      if (result.m_ok) {
        SOutcome outcome = ReplyOf(result);
        // Only a reply that proved to be a DTO marks the endpoint as answering; a 200 with another
        // body is returned as an error without a retry.
        if (outcome.m_ok) m_endpoints->Answered(endpoint.m_index);
        return outcome;
      }
      if (IsEndpointFault(result.m_cause, result.m_status)) m_endpoints->Failed(endpoint.m_index, result.m_cause);
    } else {
      result.m_cause = endpoint.m_cause;
      result.m_detail = endpoint.m_detail;
    }
    // With m_maxAttempts 3, attempts 1 and 2 can be followed by another, attempt 3 cannot.
    const bool again =
        IsRetryable(result) && attempt < m_options.m_maxAttempts && Clock::now() < deadline && !m_stopped.load();
    if (m_log.IsOn()) {
      m_log.Write(again ? ELogLevel::eWarning : ELogLevel::eError,
                  "request " + requestId + " of " + name + " attempt " + std::to_string(attempt) + " on " +
                      (endpoint.m_ok ? endpoint.m_urls->m_base : std::string("no endpoint")) + ": " +
                      CauseName(result.m_cause) + " (" + result.m_detail + ")" + (again ? ", tried again" : ""));
    }
    if (!again) {
      SOutcome outcome;
      // A failure seen at or after the deadline is reported as a time-out whatever broke, so a
      // refused connection then gives the agent id 107, not 101. A stop keeps its own cause.
      outcome.m_cause =
          Clock::now() >= deadline && result.m_cause != ECause::eStopped ? ECause::eTimeOut : result.m_cause;
      outcome.m_detail = std::move(result.m_detail);
      if (result.m_cause == ECause::eHttpStatus) outcome.m_detail = "HTTP " + std::to_string(result.m_status);
      return outcome;
    }
    counters.m_retries.fetch_add(1, std::memory_order_relaxed);
    // A service that said it is busy (503) is not asked again at once when
    // there is no other endpoint; a refused or broken connection is.
    if (m_endpoints->Size() == 1 && result.m_cause == ECause::eHttpStatus && !Pause(deadline)) {
      SOutcome outcome;
      outcome.m_cause = ECause::eStopped;
      return outcome;
    }
    previous = endpoint.m_index;
  }
}

CChannelCore::SOutcome CChannelCore::ReplyOf(SWireResult& result) {
  SOutcome outcome;
  outcome.m_cause = ECause::eMalformedReply;
  if (!IsXmlType(result.m_contentType)) {
    outcome.m_detail = "the reply is not XML";
    return outcome;
  }
  if (!Cb::TryUtf8ToWide(result.m_body, outcome.m_xml)) {
    outcome.m_detail = "the reply is not UTF-8";
    return outcome;
  }
  outcome.m_typeName = RootName(outcome.m_xml.View());
  // A DTO error sent by the service passes this test too and counts as a reply, not as an error
  // reply of the channel.
  if (outcome.m_typeName.compare(0, 4, L"Dto.") != 0) {
    outcome.m_detail = "the reply holds no DTO";
    return outcome;
  }
  outcome.m_ok = true;
  return outcome;
}

// Waits m_backoffInitial, or less when the deadline is nearer: with 100 ms set and 30 ms left it
// waits 30. It sleeps on m_stopWake, so freed places do not wake it; false means the channel was
// stopped.
bool CChannelCore::Pause(Clock::time_point deadline) noexcept {
  const Clock::time_point until = std::min(deadline, Clock::now() + m_options.m_backoffInitial);
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopWake.wait_until(lock, until, [this] { return m_stopped.load(); });
  return !m_stopped.load();
}

bool CChannelCore::Deliver(const std::wstring& wideName, const SOutcome& outcome, SKindCounters& counters) noexcept {
  bool delivered = false;
  if (outcome.m_ok) {
    delivered = m_exports.m_invokeMessage(wideName.c_str(), outcome.m_typeName.c_str(), outcome.m_xml.GetString());
    if (delivered) counters.m_replies.fetch_add(1, std::memory_order_relaxed);
  } else {
    // A full queue, for example, gives id 108 and a text ending in "busy"; a stopped channel gives
    // 101 and "stopped".
    const int id = ErrorIdOf(outcome.m_cause);
    std::wstring xml;
    try {
      xml = ErrorReplyXml(id, L"the service could not be reached: " + Cb::Utf8ToWide(CauseName(outcome.m_cause)));
    } catch (...) {
      // The fixed form, when even that cannot be built.
      xml = L"<Dto.CDtoError><Id>101</Id><Text>the service could not be reached</Text></Dto.CDtoError>";
    }
    // Counted before the delivery, while m_errorReplies counts only delivered ones, so the causes
    // can add up to more than m_errorReplies.
    counters.m_causes[static_cast<std::size_t>(outcome.m_cause)].fetch_add(1, std::memory_order_relaxed);
    if (outcome.m_cause == ECause::eTimeOut) counters.m_timeOuts.fetch_add(1, std::memory_order_relaxed);
    delivered = m_exports.m_invokeMessage(wideName.c_str(), L"Dto.CDtoError", xml.c_str());
    if (delivered) counters.m_errorReplies.fetch_add(1, std::memory_order_relaxed);
  }
  if (!delivered) {
    counters.m_undelivered.fetch_add(1, std::memory_order_relaxed);
    m_log.Write(ELogLevel::eWarning, "InvokeMessage refused the reply: no agent takes it");
  }
  return delivered;
}

void CChannelCore::NextRequestId(SHandleSlot& slot, std::string& id) {
  // Slots draw numbers in blocks, so the shared counter is touched once per kIdBlock requests. Ids
  // are unique within the channel but do not follow the order of the requests.
  if (slot.m_nextId == slot.m_endId) {
    slot.m_nextId = m_nextId.fetch_add(kIdBlock, std::memory_order_relaxed);
    slot.m_endId = slot.m_nextId + kIdBlock;
  }
  std::uint64_t value = slot.m_nextId++;
  char counter[16];
  char* const end = counter + sizeof(counter);
  char* digit = end;
  // Writes hex digits from the end backwards: 255 becomes "ff". The loop runs at least once, so 0
  // gives "0", and 16 characters hold any 64-bit value.
  do {
    *--digit = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  id.assign(m_idPrefix).append(1, '-').append(digit, end);
}

void CChannelCore::Stop() noexcept {
  if (!m_stopped.exchange(true)) m_log.Write(ELogLevel::eInfo, "channel stopping");
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.notify_all();
    m_stopWake.notify_all();
    // A request in Pause or on the wire still holds its place, so it is waited for too.
    // GivePlaceBack and the last waiter notify m_wake once m_stopped is set; without that this
    // wait would not end.
    m_wake.wait(lock, [this] { return m_inFlight.load() == 0 && m_waiting.load() == 0; });
  }
  // Nobody is in flight, and nobody gets a place any more.
  for (unsigned int i = 0; i < m_options.m_maxInFlight; ++i) m_handles[i].m_handle.reset();
}

// Two separate loads, so the pair may not belong to the same instant.
SChannelLoad CChannelCore::GetLoad() const { return SChannelLoad{m_inFlight.load(), m_waiting.load()}; }

// Sums the stripes while requests go on counting, so the totals are not one consistent snapshot. A
// null `kind` takes all kinds.
SChannelCounters CChannelCore::GetCounters(const EAgentKind* kind) const {
  SChannelCounters out;
  CLatencyHistogram::CSum latency;
  for (std::size_t stripe = 0; stripe < kStripes; ++stripe) {
    const SStripe& parts = m_stripes[stripe];
    for (std::size_t k = 0; k < kAgentKindCount; ++k) {
      if (kind && static_cast<std::size_t>(*kind) != k) continue;
      const SKindCounters& counters = parts.m_kinds[k];
      out.m_requests += counters.m_requests.load(std::memory_order_relaxed);
      out.m_replies += counters.m_replies.load(std::memory_order_relaxed);
      out.m_errorReplies += counters.m_errorReplies.load(std::memory_order_relaxed);
      out.m_attempts += counters.m_attempts.load(std::memory_order_relaxed);
      out.m_retries += counters.m_retries.load(std::memory_order_relaxed);
      out.m_timeOuts += counters.m_timeOuts.load(std::memory_order_relaxed);
      out.m_undelivered += counters.m_undelivered.load(std::memory_order_relaxed);
      out.m_connections += counters.m_connections.load(std::memory_order_relaxed);
      for (std::size_t c = 0; c < kCauseCount; ++c)
        out.m_errorsByCause[c] += counters.m_causes[c].load(std::memory_order_relaxed);
    }
    (kind ? parts.m_kinds[static_cast<std::size_t>(*kind)].m_latency : parts.m_allLatency).AddTo(latency);
  }
  // Percentiles cannot be summed or averaged, so they are taken only after the stripes' histograms
  // have been merged.
  out.m_p50 = latency.Percentile(0.50);
  out.m_p90 = latency.Percentile(0.90);
  out.m_p99 = latency.Percentile(0.99);
  return out;
}

}  // namespace Channel
