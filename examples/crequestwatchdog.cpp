#include "crequestwatchdog.h"

#include <vector>

#include "sreply.h"

namespace {

// How often the timer looks at the deadlines; a time-out fires up to this late.
constexpr std::chrono::milliseconds kTick{20};

CStringW TimeOutXml(std::chrono::milliseconds timeout) {
  return CStringW(
      SReply::Error(kTimeOutErrorId, L"no reply within " + std::to_wstring(timeout.count()) + L" ms (host watchdog)")
          .m_xml);
}

}  // namespace

CRequestWatchdog::CRequestWatchdog(InvokeMessageFunction invokeMessage, std::chrono::milliseconds timeout)
    : m_invokeMessage(invokeMessage), m_timeout(timeout), m_timeOutXml(TimeOutXml(timeout)) {}

CRequestWatchdog::~CRequestWatchdog() { Stop(); }

void CRequestWatchdog::Start() {
  const std::lock_guard<std::mutex> guard(m_mutex);
  if (m_thread.joinable()) return;
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
}

void CRequestWatchdog::Stop() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

std::uint64_t CRequestWatchdog::Open(const std::string& name, const CStringW& wideName) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  const std::uint64_t ticket = m_nextTicket++;
  m_outstanding.insert_or_assign(name, SOutstanding{ticket, std::chrono::steady_clock::now() + m_timeout, wideName});
  return ticket;
}

bool CRequestWatchdog::Claim(const std::string& name, std::uint64_t ticket) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_outstanding.find(name);
  if (found == m_outstanding.end() || found->second.m_ticket != ticket) return false;
  m_outstanding.erase(found);
  return true;
}

std::uint64_t CRequestWatchdog::GetTimeOutCount() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_timeOuts;
}

void CRequestWatchdog::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_stop) {
    m_wake.wait_for(lock, kTick, [this] { return m_stop; });
    const auto now = std::chrono::steady_clock::now();
    std::vector<CStringW> expired;
    for (auto entry = m_outstanding.begin(); entry != m_outstanding.end();) {
      if (entry->second.m_deadline <= now) {
        expired.push_back(entry->second.m_wideName);
        entry = m_outstanding.erase(entry);
      } else {
        ++entry;
      }
    }
    m_timeOuts += expired.size();
    // Claimed above, delivered outside the lock: delivery wakes the requester,
    // which may open its next request at once.
    lock.unlock();
    for (const CStringW& name : expired) m_invokeMessage(name, L"Dto.CDtoError", m_timeOutXml);
    lock.lock();
  }
}
