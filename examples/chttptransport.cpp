#include "chttptransport.h"

#include <httplib.h>

#include <csignal>
#include <utility>

#include "base/cbtext.h"
#include "creplyfolder.h"
#include "hosttext.h"
#include "persistence/creaderxml.h"
#include "servicewire.h"

namespace {

using Clock = std::chrono::steady_clock;

// How much longer than the deadline a socket waits: the watchdog, which looks
// every 20 ms, answers a waiting agent at its deadline, and what the socket
// brings later is dropped.
constexpr std::chrono::milliseconds kSocketGrace{50};

// A transport failure in words, for the report.
std::string CauseOf(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection: return "no connection";
    case httplib::Error::ConnectionTimeout: return "no connection in time";
    case httplib::Error::Read: return "reply cut off";
    case httplib::Error::Write: return "request not sent";
    case httplib::Error::Canceled: return "cancelled";
    default: return "HTTP client error " + httplib::to_string(error);
  }
}

// The longest reply body taken: the reader refuses a longer text anyway, so the
// transport stops reading there instead of holding whatever the peer sends.
constexpr std::size_t kMaxReplyBytes = Persistence::kMaxXmlTextBytes;

bool IsXml(const std::string& contentType) {
  const std::string type = contentType.substr(0, contentType.find(';'));
  return type == "application/xml" || type == "text/xml";
}

}  // namespace

CHttpTransport::CHttpTransport(const SServiceAddress& address, CReplyScript& script,
                               InvokeMessageFunction invokeMessage, CRequestWatchdog& watchdog, unsigned int workers)
    : m_pool(address),
      m_script(script),
      m_invokeMessage(invokeMessage),
      m_watchdog(watchdog),
      m_fallbackReply(SReply::Error(kServiceErrorId, L"the service could not be reached")),
      m_queue([this](SRequest& request) { Carry(request); }, workers) {
#if !defined(_WIN32)
  // A write to a connection the service has closed must fail, not end the host.
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

CHttpTransport::~CHttpTransport() { Stop(); }

bool CHttpTransport::OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept {
  const bool waits = AgentKind(slot.m_kind).m_waits;
  std::uint64_t ticket = 0;
  try {
    SRequest request{
        &slot, Cb::WideToUtf8(verb ? verb : L""),     Cb::WideToUtf8(body ? body : L""), m_script.Take(slot.m_name),
        0,     Clock::now() + m_watchdog.GetTimeout()};
    if (!waits) {
      // Answered before the callback returns, or the agent returns its old DTO.
      Deliver(slot, Exchange(request));
      return true;
    }
    ticket = m_watchdog.Open(slot.m_name, slot.m_wideName);
    request.m_ticket = ticket;
    m_queue.Push(std::move(request));
    return true;
  } catch (...) {
    // The agent waits for a reply to this request whatever happened: answer it now.
    if (waits && (ticket == 0 || m_watchdog.Claim(slot.m_name, ticket))) {
      Deliver(slot, Failure("the host could not queue the request"));
    }
    return false;
  }
}

SServiceCounts CHttpTransport::GetCounts() const {
  SServiceCounts counts;
  counts.m_served = m_served.load();
  counts.m_failed = m_failed.load();
  counts.m_late = m_late.load();
  counts.m_undelivered = m_undelivered.load();
  counts.m_unanswered = m_queue.GetDropped();
  return counts;
}

std::map<std::string, std::uint64_t> CHttpTransport::GetFailures() const {
  const std::lock_guard<std::mutex> guard(m_mutex);
  return m_failures;
}

void CHttpTransport::Carry(SRequest& request) noexcept {
  const SOutcome outcome = Exchange(request);
  // Whoever claims first answers: the watchdog may have answered a late one.
  if (m_watchdog.Claim(request.m_slot->m_name, request.m_ticket)) {
    Deliver(*request.m_slot, outcome);
  } else {
    ++m_late;
  }
}

CHttpTransport::SOutcome CHttpTransport::Exchange(const SRequest& request) noexcept {
  try {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(request.m_deadline - Clock::now());
    if (left.count() <= 0) return Failure("no reply in time", kTimeOutErrorId);
    const CHttpConnectionPool::CLease lease = m_pool.Lease();
    httplib::Client* const client = lease.Get();
    // No socket waits much longer than what is left of the deadline.
    client->set_connection_timeout(left + kSocketGrace);
    client->set_read_timeout(left + kSocketGrace);
    client->set_write_timeout(left + kSocketGrace);

    httplib::Headers headers{{ServiceWire::kVerbHeader, request.m_verb},
                             {ServiceWire::kAgentHeader, request.m_slot->m_name}};
    if (!request.m_file.empty())
      headers.emplace(ServiceWire::kReplyFileHeader, HostText::Narrow(CStringW(request.m_file)));
    const std::string path = ServiceWire::kAgentPathPrefix + std::string(AgentKind(request.m_slot->m_kind).m_option);
    headers.emplace("Content-Type", ServiceWire::kXmlContentType);
    httplib::Request post;
    post.method = "POST";
    post.path = path;
    post.headers = std::move(headers);
    post.body = request.m_body;
    // The body is read into `body`, no further than kMaxReplyBytes.
    std::string body;
    bool tooLarge = false;
    post.content_receiver = [&body, &tooLarge](const char* data, std::size_t length, std::uint64_t,
                                               std::uint64_t announced) {
      tooLarge = announced > kMaxReplyBytes || length > kMaxReplyBytes - body.size();
      if (!tooLarge) body.append(data, length);
      return !tooLarge;
    };
    httplib::Response reply;
    httplib::Error error = httplib::Error::Success;
    const bool exchanged = client->send(post, reply, error);

    if (tooLarge) return Failure("reply too large");
    // A socket that gave up after the deadline: the service did not answer in time.
    if (!exchanged)
      return Clock::now() >= request.m_deadline ? Failure("no reply in time", kTimeOutErrorId)
                                                : Failure(CauseOf(error));
    if (reply.status != 200) return Failure("HTTP " + std::to_string(reply.status));
    if (!IsXml(reply.get_header_value("Content-Type"))) return Failure("reply not XML");
    std::wstring xml;
    if (!Cb::TryUtf8ToWide(body, xml)) return Failure("reply not UTF-8");
    std::wstring typeName = CReplyFolder::RootName(xml);
    if (typeName.compare(0, 4, L"Dto.") != 0) return Failure("reply holds no DTO");
    return SOutcome{SReply{std::move(typeName), std::move(xml)}, true};
  } catch (...) {
    return Failure("the host could not carry the request");
  }
}

CHttpTransport::SOutcome CHttpTransport::Failure(const std::string& cause, std::int32_t errorId) noexcept {
  try {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      ++m_failures[cause];
    }
    return SOutcome{SReply::Error(errorId, L"the service could not be reached: " + Cb::Utf8ToWide(cause)), false};
  } catch (...) {
    return SOutcome{m_fallbackReply, false};
  }
}

void CHttpTransport::Deliver(const SAgentSlot& slot, const SOutcome& outcome) noexcept {
  if (!m_invokeMessage(slot.m_wideName, outcome.m_reply.m_typeName.c_str(), outcome.m_reply.m_xml.c_str())) {
    ++m_undelivered;
  } else if (outcome.m_carried) {
    ++m_served;
  } else {
    ++m_failed;
  }
}
