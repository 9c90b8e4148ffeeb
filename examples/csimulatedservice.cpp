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
      m_failureReply(SReply::Error(kServiceErrorId, L"the simulated service failed")),
      m_queue([this](SRequest& request) { Answer(request); }, options.m_threads) {}

CSimulatedService::~CSimulatedService() { Stop(); }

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
    m_queue.Push(SRequest{&slot, std::move(text), std::move(file), ticket},
                 std::chrono::steady_clock::now() + m_options.m_delay);
    return true;
  } catch (...) {
    // The agent waits for a reply to this request whatever happened: answer it now.
    if (waits && (ticket == 0 || m_watchdog.Claim(slot.m_name, ticket))) Deliver(slot, m_failureReply);
    return false;
  }
}

SServiceCounts CSimulatedService::GetCounts() const {
  SServiceCounts counts;
  counts.m_served = m_served.load();
  counts.m_late = m_late.load();
  counts.m_withheld = m_withheld.load();
  counts.m_undelivered = m_undelivered.load();
  counts.m_unanswered = m_queue.GetDropped();
  return counts;
}

void CSimulatedService::Answer(SRequest& request) noexcept {
  // Whoever claims first answers: the watchdog may have answered already.
  if (m_watchdog.Claim(request.m_slot->m_name, request.m_ticket)) {
    Deliver(*request.m_slot, ReplyFor(*request.m_slot, request.m_body, request.m_file));
  } else {
    ++m_late;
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
