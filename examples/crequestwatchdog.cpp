/*
 * Ensures that a request is answered either by its carrier or by the time-out, never by both. Open
 * publishes a ticket in the agent's entry, and Claim and the timer's Expire compete to exchange
 * that ticket for 0; only the winner delivers. The entries are atomics used without a lock, while
 * m_mutex guards the starting and stopping of the timer thread.
 */
#include "crequestwatchdog.h"

#include <string>

#include "sreply.h"

namespace {

// How often the timer looks at the deadlines; a time-out fires up to this late.
constexpr std::chrono::milliseconds kTick{20};

// Built once by the constructor, as the text depends only on the time-out: 2000 ms gives "no reply
// within 2000 ms".
CStringW TimeOutXml(std::chrono::milliseconds timeout) {
  return CStringW(
      SReply::Error(kTimeOutErrorId, L"no reply within " + std::to_wstring(timeout.count()) + L" ms (host watchdog)")
          .m_xml);
}

}  // namespace

CRequestWatchdog::CRequestWatchdog(InvokeMessageFunction invokeMessage, std::chrono::milliseconds timeout)
    : m_invokeMessage(invokeMessage),
      m_timeout(timeout),
      m_timeoutTicks(std::chrono::duration_cast<Clock::duration>(timeout)),
      m_timeOutXml(TimeOutXml(timeout)) {}

CRequestWatchdog::~CRequestWatchdog() { Stop(); }

void CRequestWatchdog::Start() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

void CRequestWatchdog::Stop() {
  std::thread thread;
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
    // The thread is moved out under the lock but joined outside it, because Run needs the mutex to
    // notice m_stop. A second Stop finds nothing to join.
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  if (thread.joinable()) thread.join();
}

std::uint64_t CRequestWatchdog::Open(const SAgentSlot& slot) noexcept {
  SEntry& entry = m_entries[slot.m_index];
  const std::uint64_t ticket = entry.m_last.fetch_add(1, std::memory_order_relaxed) + 1;
  entry.m_slot.store(&slot, std::memory_order_relaxed);
  entry.m_deadline.store((Clock::now() + m_timeoutTicks).time_since_epoch().count(), std::memory_order_relaxed);
  // Stored last, with release order, so that whoever reads this ticket also sees its slot and
  // deadline.
  entry.m_open.store(ticket, std::memory_order_release);
  return ticket;
}

bool CRequestWatchdog::Claim(const SAgentSlot& slot, std::uint64_t ticket) noexcept {
  // A late reply with ticket 7 fails once the entry holds 0 or 8, and must then be dropped.
  return m_entries[slot.m_index].m_open.compare_exchange_strong(ticket, 0, std::memory_order_acq_rel);
}

void CRequestWatchdog::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_wake.wait_for(lock, kTick, [this] { return m_stop; })) {
    // Delivery wakes the requester, which may open its next request at once:
    // never under the lock.
    lock.unlock();
    Expire();
    lock.lock();
  }
}

void CRequestWatchdog::Expire() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  for (SEntry& entry : m_entries) {
    std::uint64_t ticket = entry.m_open.load(std::memory_order_acquire);
    // The deadline read after the ticket is that ticket's or a later one's.
    if (ticket == 0 || entry.m_deadline.load(std::memory_order_relaxed) > now) continue;
    const SAgentSlot* slot = entry.m_slot.load(std::memory_order_relaxed);
    // Fails when the reply was claimed first or a newer request is open, and then no time-out is
    // sent.
    if (!entry.m_open.compare_exchange_strong(ticket, 0, std::memory_order_acq_rel)) continue;
    m_timeOuts.fetch_add(1);
    m_invokeMessage(slot->m_wideName, L"Dto.CDtoError", m_timeOutXml);
  }
}
