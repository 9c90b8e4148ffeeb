/*
 * Answers the agents' requests from prepared replies. OnRequest delivers at once to an agent that
 * does not wait; for one that waits it opens a ticket with the watchdog, and HandOff puts the
 * reply into the agent's lane, where Serve takes it and Answer claims the ticket before
 * delivering. A lane's m_state decides who may touch m_request: the requester moves it through
 * writing to requested, the service thread through taking back to idle, and Stop sets stopped over
 * any of these. Start must precede the first waiting request, or that request counts as
 * unanswered.
 */
#include "csimulatedservice.h"

#include <stdexcept>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#  include <immintrin.h>
#endif

namespace {

// How long a service thread looks at its slot before it sleeps on it: about
// the time an agent takes from one reply to its next request.
constexpr int kSpins = 2000;

void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

CSimulatedService::CSimulatedService(const CReplyBook& replies, CReplyScript& script,
                                     InvokeMessageFunction invokeMessage, CRequestWatchdog& watchdog,
                                     SServiceOptions options)
    : m_replies(replies),
      m_script(script),
      m_invokeMessage(invokeMessage),
      m_watchdog(watchdog),
      m_options(options),
      m_failureReply(SReply::Error(kServiceErrorId, L"the simulated service failed")) {}

// Joins the service threads before the members they use are destroyed. After an earlier Stop it
// finds no started lane and no thread to join.
CSimulatedService::~CSimulatedService() { Stop(); }

void CSimulatedService::Start() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_running = true;
}

void CSimulatedService::Stop() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_running = false;
  }
  // No lane starts from here on.
  m_stopping.notify_all();
  for (SLane& lane : m_lanes) {
    if (!lane.m_started.load(std::memory_order_acquire)) continue;
    // Each request cut off here is counted once: by Stop if it lay in the slot, by HandOff if it
    // was being written, by Serve if it was being taken. The latter two notice because their next
    // compare-exchange fails.
    if (lane.m_state.exchange(eStopped, std::memory_order_acq_rel) == eRequested) ++m_unanswered;
    lane.m_wake.Set();
  }
  for (SLane& lane : m_lanes) {
    if (lane.m_thread.joinable()) lane.m_thread.join();
    lane.m_started.store(false, std::memory_order_relaxed);
  }
}

bool CSimulatedService::OnRequest(const SAgentSlot& slot, const TCHAR*, const TCHAR* body) noexcept {
  const bool waits = AgentKind(slot.m_kind).m_waits;
  std::uint64_t ticket = 0;
  try {
    std::wstring file = m_script.Take(slot.m_name);
    if (!waits) {
      // Answered before the callback returns, or the agent returns its old DTO.
      const std::wstring text(body ? body : L"");
      // Must live until Deliver returns, since ReplyFor may return a reference to it.
      SReply built;
      Deliver(slot, ReplyFor(slot, text, file, built));
      return true;
    }
    if (slot.m_index >= m_lanes.size()) throw std::out_of_range("the agent has no lane");
    // Opened before the hand-off because the service thread needs the ticket to claim the request.
    // It also covers a withheld reply, which the watchdog answers at the deadline.
    ticket = m_watchdog.Open(slot);
    if (m_options.m_never) {
      ++m_withheld;
      return true;
    }
    HandOff(slot, body, file, ticket);
    return true;
  } catch (...) {
    // The agent waits for a reply to this request whatever happened: answer it now.
    if (waits && (ticket == 0 || m_watchdog.Claim(slot, ticket))) Deliver(slot, m_failureReply);
    return false;
  }
}

SServiceCounts CSimulatedService::GetCounts() const {
  SServiceCounts counts;
  counts.m_served = m_served.load();
  counts.m_late = m_late.load();
  counts.m_withheld = m_withheld.load();
  counts.m_undelivered = m_undelivered.load();
  counts.m_unanswered = m_unanswered.load();
  return counts;
}

void CSimulatedService::HandOff(const SAgentSlot& slot, const TCHAR* body, const std::wstring& file,
                                std::uint64_t ticket) {
  SLane& lane = m_lanes[slot.m_index];
  if (!lane.m_started.load(std::memory_order_acquire) && !StartLane(lane)) {
    ++m_unanswered;  // the service is not running
    return;
  }
  lane.m_query.assign(body ? body : L"");
  const SReply* const reply = &ReplyFor(slot, lane.m_query, file, lane.m_built);
  int state = lane.m_state.load(std::memory_order_acquire);
  while (true) {
    if (state == eStopped) {
      ++m_unanswered;
      return;
    }
    // The service thread is swapping the request out and leaves this state within a few steps, so
    // spinning is enough.
    if (state == eTaking) {
      Pause();
      state = lane.m_state.load(std::memory_order_acquire);
      continue;
    }
    if (lane.m_state.compare_exchange_weak(state, eWriting, std::memory_order_acquire)) break;
  }
  // A request still in the slot was answered by the watchdog before the
  // service took it (the agent asks again only after a reply): it is dropped.
  if (state == eRequested) ++m_late;
  SRequest& request = lane.m_request;
  request.m_slot = &slot;
  // A reply built in the lane is swapped into the request and marked by null. A pointer to
  // lane.m_built would dangle in meaning: the next request overwrites that buffer while this reply
  // may still wait for its due time.
  request.m_reply = reply == &lane.m_built ? nullptr : reply;
  if (!request.m_reply) std::swap(request.m_built, lane.m_built);
  request.m_ticket = ticket;
  // Counted from the hand-off, not from when the thread takes it: with a delay of 200 ms and a
  // request taken after 5 ms, 195 ms remain.
  request.m_due = std::chrono::steady_clock::now() + m_options.m_delay;
  int writing = eWriting;
  if (lane.m_state.compare_exchange_strong(writing, eRequested, std::memory_order_release)) {
    lane.m_wake.Set();
  } else {
    ++m_unanswered;  // stopped meanwhile
  }
}

bool CSimulatedService::StartLane(SLane& lane) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_running) return false;
  if (lane.m_started.load(std::memory_order_relaxed)) return true;
  lane.m_state.store(eIdle, std::memory_order_relaxed);
  lane.m_thread = std::thread([this, &lane] { Serve(lane); });
  // Set last, so if the thread cannot be created the lane still counts as not started and a later
  // request tries again.
  lane.m_started.store(true, std::memory_order_release);
  return true;
}

void CSimulatedService::Serve(SLane& lane) noexcept {
  SRequest request;
  while (true) {
    int state = lane.m_state.load(std::memory_order_acquire);
    for (int spin = 0; (state == eIdle || state == eWriting) && spin < kSpins; ++spin) {
      Pause();
      state = lane.m_state.load(std::memory_order_acquire);
    }
    if (state == eIdle) {
      // Waking proves nothing by itself; the loop reads m_state again and decides from that.
      CbEvent::WaitForSingleEvent(lane.m_wake, CbEvent::kInfinite);
      continue;
    }
    if (state == eWriting) {
      std::this_thread::yield();
      continue;
    }
    if (state == eStopped) return;
    if (!lane.m_state.compare_exchange_strong(state, eTaking, std::memory_order_acquire)) continue;
    std::swap(request, lane.m_request);
    int taking = eTaking;
    // The slot is freed before Answer because the delivery releases the agent, whose next request
    // may arrive while Deliver is still running.
    if (!lane.m_state.compare_exchange_strong(taking, eIdle, std::memory_order_release)) {
      ++m_unanswered;  // stopped while taking it
      return;
    }
    Answer(request);
  }
}

void CSimulatedService::Answer(const SRequest& request) noexcept {
  if (m_options.m_delay.count() > 0 && !WaitUntil(request.m_due)) {
    ++m_unanswered;
    return;
  }
  // Whoever claims first answers: the watchdog may have answered already.
  if (!m_watchdog.Claim(*request.m_slot, request.m_ticket)) {
    ++m_late;
    return;
  }
  Deliver(*request.m_slot, request.m_reply ? *request.m_reply : request.m_built);
}

bool CSimulatedService::WaitUntil(std::chrono::steady_clock::time_point due) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is true only when the service has stopped, so reaching `due` gives true. Stop
  // changes m_running under the same mutex, so its notification cannot be missed.
  return !m_stopping.wait_until(lock, due, [this] { return !m_running; });
}

const SReply& CSimulatedService::ReplyFor(const SAgentSlot& slot, const std::wstring& body, const std::wstring& file,
                                          SReply& built) const noexcept {
  try {
    return m_replies.ReplyFor(slot.m_kind, body, file, built);
  } catch (...) {
    // Built in the constructor, so this fallback needs no memory at a time when memory may be what
    // ran out.
    return m_failureReply;
  }
}

void CSimulatedService::Deliver(const SAgentSlot& slot, const SReply& reply) noexcept {
  if (m_invokeMessage(slot.m_wideName, reply.m_typeName.c_str(), reply.m_xml.c_str())) {
    ++m_served;
  } else {
    ++m_undelivered;
  }
}
