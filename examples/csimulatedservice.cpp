#include "csimulatedservice.h"

#include <utility>

CSimulatedService::CSimulatedService(const CReplyBook& replies, CReplyScript& script,
                                     InvokeMessageFunction invokeMessage, CRequestWatchdog& watchdog,
                                     SServiceOptions options)
    : m_replies(replies),
      m_script(script),
      m_invokeMessage(invokeMessage),
      m_watchdog(watchdog),
      m_options(options),
      m_failureReply(SReply::Error(kServiceErrorId, L"the simulated service failed")) {}

CSimulatedService::~CSimulatedService() { Stop(); }

void CSimulatedService::Start() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_threads.empty()) return;
  m_stop = false;
  for (unsigned int i = 0; i < (m_options.m_threads ? m_options.m_threads : 1); ++i) {
    m_threads.emplace_back([this] { Run(); });
  }
}

void CSimulatedService::Stop() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
  m_threads.clear();
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_unanswered += m_queue.size();
  m_queue.clear();
}

bool CSimulatedService::OnRequest(const SAgentSlot& slot, const TCHAR*, const TCHAR* body) noexcept {
  const bool waits = AgentKind(slot.m_kind).m_waits;
  std::uint64_t ticket = 0;
  try {
    std::wstring text(body ? body : L"");
    std::wstring file = m_script.Take(slot.m_name);
    if (!waits) {
      // Answered before the callback returns, or the agent returns its old DTO.
      Deliver(slot, ReplyFor(slot, text, file));
      return true;
    }
    ticket = m_watchdog.Open(slot.m_name, slot.m_wideName);
    if (m_options.m_never) {
      ++m_withheld;
      return true;
    }
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_queue.push_back(SRequest{&slot, std::move(text), std::move(file), ticket,
                                 std::chrono::steady_clock::now() + m_options.m_delay});
    }
    m_wake.notify_one();
    return true;
  } catch (...) {
    // The agent waits for a reply to this request whatever happened: answer it now.
    if (waits && (ticket == 0 || m_watchdog.Claim(slot.m_name, ticket))) Deliver(slot, m_failureReply);
    return false;
  }
}

SServiceCounts CSimulatedService::GetCounts() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  SServiceCounts counts;
  counts.m_served = m_served.load();
  counts.m_late = m_late.load();
  counts.m_withheld = m_withheld.load();
  counts.m_undelivered = m_undelivered.load();
  counts.m_unanswered = m_unanswered;
  return counts;
}

void CSimulatedService::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    if (m_queue.empty()) {
      m_wake.wait(lock);
      continue;
    }
    const auto due = m_queue.front().m_due;
    if (std::chrono::steady_clock::now() < due) {
      m_wake.wait_until(lock, due);
      continue;
    }
    SRequest request = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    if (m_watchdog.Claim(request.m_slot->m_name, request.m_ticket)) {
      Deliver(*request.m_slot, ReplyFor(*request.m_slot, request.m_body, request.m_file));
    } else {
      ++m_late;
    }
    lock.lock();
  }
}

SReply CSimulatedService::ReplyFor(const SAgentSlot& slot, const std::wstring& body,
                                   const std::wstring& file) const noexcept {
  try {
    return m_replies.ReplyFor(slot.m_kind, body, file);
  } catch (...) {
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
