#include "creplybook.h"

#include <list>
#include <stdexcept>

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

// A query of the requester: a text that does not read is the request's fault.
template <class TDto>
TDto ReadQuery(const std::wstring& xml) {
  try {
    return ReadDto<TDto>(xml);
  } catch (const std::exception& exception) {
    throw std::invalid_argument(std::string("the query does not read: ") + exception.what());
  } catch (...) {
    throw std::invalid_argument("the query does not read");
  }
}

// True when every field the head names matches the record (an empty field matches all).
bool Matches(const Dto::CDtoPatientHead& head, const Dto::CDtoPatientData& record) {
  const auto field = [](const CStringW& wanted, const CStringW& actual) {
    return wanted.IsEmpty() || wanted == actual;
  };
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

CReplyBook::CReplyBook(const CReplyFolder& replies) : m_replies(replies), m_patientId(RecordPatientId(replies)) {}

SReply CReplyBook::ReplyFor(EAgentKind kind, const std::wstring& body, const std::wstring& file) const {
  if (!file.empty()) return FileReply(file);
  switch (kind) {
    case EAgentKind::ePatientData: return PatientDataReply(body);
    case EAgentKind::ePatientDataList: return PatientListReply(body);
    default: return FileReply(AgentKind(kind).m_replyFile);
  }
}

SReply CReplyBook::FileReply(const std::wstring& file) const {
  const std::wstring* text = m_replies.Find(file);
  if (!text) throw std::runtime_error("no reply file " + HostText::Narrow(CStringW(file)));
  return SReply{CReplyFolder::RootName(*text), *text};
}

SReply CReplyBook::PatientDataReply(const std::wstring& body) const {
  if (body.empty() || ReadQuery<Dto::CDtoPatientData>(body).GetPatientId() == m_patientId) {
    return FileReply(kPatientDataFile);
  }
  return FileReply(kPatientNotFoundFile);
}

SReply CReplyBook::PatientListReply(const std::wstring& body) const {
  SReply all = FileReply(kPatientListFile);
  // A list or record query, or none, asks for every record.
  if (CReplyFolder::RootName(body) != L"Dto.CDtoPatientHead") return all;
  const auto head = ReadQuery<Dto::CDtoPatientHead>(body);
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
