#include "creferenceservice.h"

#include <httplib.h>

#include <cstdio>
#include <stdexcept>

#include "base/cbtext.h"
#include "servicewire.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the log line of the request handled on this thread tells beyond the
// status. httplib handles a request on one thread from its first line to the
// logger.
struct SRequestNote {
  Clock::time_point m_start{};
  const char* m_fault = "";
};
thread_local SRequestNote t_note;

// True when request `n` (from 1) is one of the `percent` % that get a fault.
bool Hits(std::uint64_t n, unsigned int percent) noexcept { return n * percent / 100 != (n - 1) * percent / 100; }

void Refuse(httplib::Response& response, int status, const std::string& why) {
  response.status = status;
  response.set_content(why + "\n", "text/plain; charset=utf-8");
}

}  // namespace

CReferenceService::CReferenceService(const CReplyBook& replies, const SReferenceServiceOptions& options)
    : m_replies(replies), m_options(options), m_server(std::make_unique<httplib::Server>()) {
  const unsigned int threads = m_options.m_threads;
  m_server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  m_server->set_payload_max_length(m_options.m_maxBodyBytes);
  m_server->set_tcp_nodelay(true);
  // A host keeps its connections: many requests per connection. An idle one
  // closes after 2 s, and Stop waits for that (the host's pool reconnects).
  m_server->set_keep_alive_max_count(1000000);
  m_server->set_keep_alive_timeout(2);
  m_server->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    t_note = SRequestNote{Clock::now(), ""};
    return httplib::Server::HandlerResponse::Unhandled;
  });
  m_server->Post(ServiceWire::kAgentPathPattern,
                 [this](const httplib::Request& request, httplib::Response& response) { Handle(request, response); });
  m_server->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
    Refuse(response, 500, "the service failed");
  });
  m_server->set_logger(
      [this](const httplib::Request& request, const httplib::Response& response) { Log(request, response); });
}

CReferenceService::~CReferenceService() = default;

int CReferenceService::Bind() {
  if (m_options.m_port == 0) return m_server->bind_to_any_port(m_options.m_address);
  return m_server->bind_to_port(m_options.m_address, m_options.m_port) ? m_options.m_port : -1;
}

bool CReferenceService::Run() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_stopping) return true;
  }
  return m_server->listen_after_bind();
}

void CReferenceService::Stop() {
  {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_server->stop();
}

CReferenceService::EFault CReferenceService::FaultFor(std::uint64_t request) const noexcept {
  if (Hits(request, m_options.m_neverPercent)) return EFault::eNever;
  if (Hits(request, m_options.m_cutPercent)) return EFault::eCut;
  if (Hits(request, m_options.m_httpErrorPercent)) return EFault::eHttpError;
  if (Hits(request, m_options.m_errorPercent)) return EFault::eError;
  return EFault::eNone;
}

void CReferenceService::Handle(const httplib::Request& request, httplib::Response& response) {
  const SAgentKind* const kind = FindAgentKind(request.matches[1].str());
  if (!kind) return Refuse(response, 404, "no agent " + request.matches[1].str());
  std::wstring body;
  if (!Cb::TryUtf8ToWide(request.body, body)) return Refuse(response, 400, "the body is not UTF-8");
  std::wstring file;
  if (request.has_header(ServiceWire::kReplyFileHeader)) {
    if (!Cb::TryUtf8ToWide(request.get_header_value(ServiceWire::kReplyFileHeader), file) || !m_replies.HasFile(file)) {
      return Refuse(response, 400, "no such reply file");
    }
  }

  const EFault fault = FaultFor(++m_requests);
  if (fault == EFault::eNever) {
    t_note.m_fault = " (held, never answered)";
    Wait(std::chrono::milliseconds::max());
    return Refuse(response, 503, "the service is stopping");
  }
  if (m_options.m_delay.count() > 0 && !Wait(m_options.m_delay)) {
    return Refuse(response, 503, "the service is stopping");
  }
  if (fault == EFault::eHttpError) {
    t_note.m_fault = " (HTTP error on purpose)";
    return Refuse(response, 503, "the service refuses the request");
  }

  SReply reply;
  if (fault == EFault::eError) {
    t_note.m_fault = " (error reply on purpose)";
    reply = SReply::Error(kBusyErrorId, L"the service is busy");
  } else {
    try {
      reply = m_replies.ReplyFor(kind->m_kind, body, file);
    } catch (const std::invalid_argument& failure) {
      return Refuse(response, 400, failure.what());
    }
  }
  std::string xml = Cb::WideToUtf8(reply.m_xml);
  xml.append(m_options.m_padBytes, ' ');
  if (fault != EFault::eCut) {
    response.set_content(std::move(xml), ServiceWire::kXmlContentType);
    return;
  }
  // The full length announced, half the text sent, then the connection closes.
  t_note.m_fault = " (cut off on purpose)";
  const std::size_t length = xml.size();
  response.set_content_provider(length, ServiceWire::kXmlContentType,
                                [text = std::move(xml)](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                  if (offset == 0) sink.write(text.data(), text.size() / 2);
                                  return false;
                                });
}

bool CReferenceService::Wait(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (delay == std::chrono::milliseconds::max()) {
    m_wake.wait(lock, [this] { return m_stopping; });
  } else {
    m_wake.wait_for(lock, delay, [this] { return m_stopping; });
  }
  return !m_stopping;
}

void CReferenceService::Log(const httplib::Request& request, const httplib::Response& response) {
  char time[32] = "-";
  if (t_note.m_start != Clock::time_point{}) {
    std::snprintf(time, sizeof(time), "%.3f ms",
                  std::chrono::duration<double, std::milli>(Clock::now() - t_note.m_start).count());
  }
  const std::string agent = request.get_header_value(ServiceWire::kAgentHeader);
  const std::lock_guard<std::mutex> guard(m_logMutex);
  std::printf("%s %s %s %zu B -> %d, %s%s\n", request.method.c_str(), request.path.c_str(),
              agent.empty() ? "-" : agent.c_str(), request.body.size(), response.status, time, t_note.m_fault);
  std::fflush(stdout);
  t_note = SRequestNote{};
}
