#include "csimulatedservice.h"

#include <list>
#include <stdexcept>
#include <utility>

#include "base/cbstreamwriteasciistring.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "hosttext.h"
#include "persistence/creaderxml.h"
#include "persistence/cwriterxml.h"

namespace {

const wchar_t kPatientDataFile[] = L"patientdata.xml";
const wchar_t kPatientListFile[] = L"patientdatalist.xml";
const wchar_t kPatientNotFoundFile[] = L"error-patient-not-found.xml";

template <class TDto>
TDto ReadDto(const std::wstring& xml) {
  TDto dto;
  Persistence::CReaderXml(xml.c_str()).Read(dto);
  return dto;
}

// True when every field the head names matches the record (an empty field matches all).
bool Matches(const Dto::CDtoPatientHead& head, const Dto::CDtoPatientData& record) {
  const auto field = [](const CStringW& wanted, const CStringW& actual) { return wanted.IsEmpty() || wanted == actual; };
  return field(head.GetPatientId(), record.GetPatientId()) && field(head.GetFamilyName(), record.GetFamilyName()) &&
         field(head.GetGivenName(), record.GetGivenName()) && field(head.GetBirthDate(), record.GetBirthDate());
}

// The patient id of patientdata.xml; empty when the folder has no such file or it does not read.
CStringW RecordPatientId(const CReplyFolder& replies) {
  const std::wstring* text = replies.Find(kPatientDataFile);
  if (!text) return CStringW();
  try {
    return ReadDto<Dto::CDtoPatientData>(*text).GetPatientId();
  } catch (...) {
    return CStringW();
  }
}

}  // namespace

CSimulatedService::CSimulatedService(const CReplyFolder& replies, InvokeMessageFunction invokeMessage,
                                     CRequestWatchdog& watchdog, SServiceOptions options)
    : m_replies(replies),
      m_invokeMessage(invokeMessage),
      m_watchdog(watchdog),
      m_options(options),
      m_failureReply{L"Dto.CDtoError", L"<Dto.CDtoError><Id>" + std::to_wstring(kServiceErrorId) +
                                           L"</Id><Text>the simulated service failed</Text></Dto.CDtoError>"},
      m_patientId(RecordPatientId(replies)) {}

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

void CSimulatedService::ServeNextFrom(const std::string& name, const std::wstring& file) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_nextFiles[name].push_back(file);
}

bool CSimulatedService::OnRequest(const SAgentSlot& slot, const TCHAR*, const TCHAR* body) noexcept {
  const bool waits = AgentKind(slot.m_kind).m_waits;
  std::uint64_t ticket = 0;
  try {
    std::wstring text(body ? body : L"");
    if (!waits) {
      // Answered before the callback returns, or the agent returns its old DTO.
      Deliver(slot, ReplyFor(slot, text));
      return true;
    }
    ticket = m_watchdog.Open(slot.m_name, slot.m_wideName);
    if (m_options.m_never) {
      ++m_withheld;
      return true;
    }
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_queue.push_back(
          SRequest{&slot, std::move(text), ticket, std::chrono::steady_clock::now() + m_options.m_delay});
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
  return SServiceCounts{m_served.load(), m_late.load(), m_withheld.load(), m_undelivered.load(), m_unanswered};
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
      Deliver(*request.m_slot, ReplyFor(*request.m_slot, request.m_body));
    } else {
      ++m_late;
    }
    lock.lock();
  }
}

CSimulatedService::SReply CSimulatedService::ReplyFor(const SAgentSlot& slot, const std::wstring& body) noexcept {
  try {
    std::wstring file;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      const auto next = m_nextFiles.find(slot.m_name);
      if (next != m_nextFiles.end() && !next->second.empty()) {
        file = std::move(next->second.front());
        next->second.pop_front();
      }
    }
    if (!file.empty()) return FileReply(file);
    switch (slot.m_kind) {
      case EAgentKind::ePatientData:
        return PatientDataReply(body);
      case EAgentKind::ePatientDataList:
        return PatientListReply(body);
      default:
        return FileReply(AgentKind(slot.m_kind).m_replyFile);
    }
  } catch (...) {
    return m_failureReply;
  }
}

CSimulatedService::SReply CSimulatedService::FileReply(const std::wstring& file) const {
  const std::wstring* text = m_replies.Find(file);
  if (!text) throw std::runtime_error("no reply file " + HostText::Narrow(CStringW(file)));
  return SReply{CReplyFolder::RootName(*text), *text};
}

CSimulatedService::SReply CSimulatedService::PatientDataReply(const std::wstring& body) const {
  if (body.empty() || ReadDto<Dto::CDtoPatientData>(body).GetPatientId() == m_patientId) {
    return FileReply(kPatientDataFile);
  }
  return FileReply(kPatientNotFoundFile);
}

CSimulatedService::SReply CSimulatedService::PatientListReply(const std::wstring& body) const {
  SReply all = FileReply(kPatientListFile);
  // A list or record query, or none, asks for every record.
  if (CReplyFolder::RootName(body) != L"Dto.CDtoPatientHead") return all;
  const auto head = ReadDto<Dto::CDtoPatientHead>(body);
  const auto every = ReadDto<Dto::CDtoPatientDataList>(all.m_xml);
  std::list<Dto::CDtoPatientData> records;
  for (const Dto::CDtoPatientData& record : every.GetPatientDataList()) {
    if (head.GetMaxRecords() != 0 && records.size() == head.GetMaxRecords()) break;
    if (Matches(head, record)) records.push_back(record);
  }
  Dto::CDtoPatientDataList list;
  list.SetPatientDataList(records);
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(list);
  return SReply{list.GetTypeName(), stream.GetString().Str()};
}

void CSimulatedService::Deliver(const SAgentSlot& slot, const SReply& reply) noexcept {
  if (m_invokeMessage(slot.m_wideName, reply.m_typeName.c_str(), reply.m_xml.c_str())) {
    ++m_served;
  } else {
    ++m_undelivered;
  }
}
