/*
 * Selects or builds the reply to a request from the agent kind, the query text and an optional
 * file name. Construction prepares the replies that are used again and the fixed text around the
 * id in a written query. A patient data query is first compared with that text and parsed only if
 * it does not fit, while a head query has the stored list filtered into a new reply. The reference
 * returned points either into m_kept, which does not change after construction, or at the caller's
 * `built`, so it must outlive neither.
 */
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
// Longer ids, or any other character, take the parse.
constexpr std::size_t kMaxPlainIdLength = 64;

// Lets the reader's exceptions through, so that the caller decides whether a query or a stored
// file is at fault.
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
    // Exceptions outside std::exception carry no text to pass on, but still have to arrive as
    // std::invalid_argument.
    throw std::invalid_argument("the query does not read");
  }
}

// True when every field the head names matches the record (an empty field matches all).
bool Matches(const Dto::CDtoPatientHead& head, const Dto::CDtoPatientData& record) {
  // The comparison is for equality, without wildcards. A head with just a family name set matches
  // every record with that family name, whatever its other fields hold.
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
    // A record that does not read must not prevent the book from being made. The empty id then
    // matches queries without an id, and any other id gets "not found".
    return CStringW();
  }
}

}  // namespace

CReplyBook::CReplyBook(const CReplyFolder& replies) : m_replies(replies), m_patientId(RecordPatientId(replies)) {
  const auto keep = [this](const std::wstring& file) {
    const std::wstring* text = m_replies.Find(file);
    // A missing file is passed over here and causes an exception only when a request needs it.
    if (text) m_kept.emplace_back(file, SReply{CReplyFolder::RootName(*text), *text});
  };
  for (const SAgentKind& kind : kAgentKinds) keep(kind.m_replyFile);
  keep(kPatientNotFoundFile);
  // The writer's form of a query with only its patient id set, split around the id.
  const std::wstring marker = L"patient-id-of-the-query";
  Dto::CDtoPatientData query;
  // Writing a real query takes the frame from the writer itself, so the comparison follows the
  // writer's format.
  query.SetPatientId(CStringW(marker));
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(query);
  const std::wstring text = stream.GetString().Str();
  const std::size_t at = text.find(marker);
  // The split is clear only if the marker occurs exactly once. Otherwise m_queryHead stays empty,
  // PlainQueryId refuses every body and all queries are parsed.
  if (at != std::wstring::npos && text.find(marker, at + 1) == std::wstring::npos) {
    m_queryHead = text.substr(0, at);
    m_queryTail = text.substr(at + marker.size());
  }
}

bool CReplyBook::PlainQueryId(const std::wstring& body, std::wstring_view& id) const {
  const std::size_t frame = m_queryHead.size() + m_queryTail.size();
  // These checks come first because they keep the subtraction from wrapping below zero and stop
  // head and tail from overlapping in a short body.
  if (m_queryHead.empty() || body.size() < frame || body.size() - frame > kMaxPlainIdLength) return false;
  const std::wstring_view text(body);
  if (text.substr(0, m_queryHead.size()) != m_queryHead ||
      text.substr(body.size() - m_queryTail.size()) != m_queryTail) {
    return false;
  }
  // A view into `body`, valid only as long as that string. With a head of 100 characters, a tail
  // of 50 and a body of 158, the id is the 8 characters from offset 100.
  id = text.substr(m_queryHead.size(), body.size() - frame);
  for (const wchar_t ch : id) {
    // Characters that read as themselves in element text.
    if (ch < 0x20 || ch > 0x7e || ch == L'<' || ch == L'&' || ch == L'>') return false;
  }
  return true;
}

// Returns a copy because the reference may point at the local `built`.
SReply CReplyBook::ReplyFor(EAgentKind kind, const std::wstring& body, const std::wstring& file) const {
  SReply built;
  return ReplyFor(kind, body, file, built);
}

const SReply& CReplyBook::ReplyFor(EAgentKind kind, const std::wstring& body, const std::wstring& file,
                                   SReply& built) const {
  // A named file overrides kind and query, and the body is not looked at, so even an unreadable
  // query gets its reply.
  if (!file.empty()) return FileReply(file, built);
  switch (kind) {
    case EAgentKind::ePatientData: return PatientDataReply(body, built);
    case EAgentKind::ePatientDataList: return PatientListReply(body, built);
    default: return FileReply(AgentKind(kind).m_replyFile, built);
  }
}

const SReply& CReplyBook::FileReply(const std::wstring& file, SReply& built) const {
  for (const auto& [name, reply] : m_kept) {
    if (name == file) return reply;
  }
  const std::wstring* text = m_replies.Find(file);
  if (!text) throw std::runtime_error("no reply file " + HostText::Narrow(CStringW(file)));
  // Files outside the kept set are copied into `built` at each request.
  built = SReply{CReplyFolder::RootName(*text), *text};
  return built;
}

const SReply& CReplyBook::PatientDataReply(const std::wstring& body, SReply& built) const {
  std::wstring_view id;
  if (PlainQueryId(body, id)) {
    return FileReply(id == m_patientId.View() ? kPatientDataFile : kPatientNotFoundFile, built);
  }
  // An empty body asks for the record and is tested first, since it could not be parsed. The parse
  // serves queries in any other form, such as ids with escaped characters.
  if (body.empty() || ReadQuery<Dto::CDtoPatientData>(body).GetPatientId() == m_patientId) {
    return FileReply(kPatientDataFile, built);
  }
  return FileReply(kPatientNotFoundFile, built);
}

const SReply& CReplyBook::PatientListReply(const std::wstring& body, SReply& built) const {
  const SReply& all = FileReply(kPatientListFile, built);
  // A list or record query, or none, asks for every record.
  if (CReplyFolder::RootName(body) != L"Dto.CDtoPatientHead") return all;
  const auto head = ReadQuery<Dto::CDtoPatientHead>(body);
  // Read before `built` is written: `all` may be `built`.
  const auto every = ReadDto<Dto::CDtoPatientDataList>(all.m_xml);
  std::list<Dto::CDtoPatientData> records;
  for (const Dto::CDtoPatientData& record : every.GetPatientDataList()) {
    // Zero means no limit. The test precedes the insertion, so a maximum of 2 ends the loop at the
    // record after the second match.
    if (head.GetMaxRecords() != 0 && records.size() == head.GetMaxRecords()) break;
    if (Matches(head, record)) records.push_back(record);
  }
  Dto::CDtoPatientDataList list;
  // Without a match this is an empty list, which is still a normal reply and not an error.
  list.SetPatientDataList(records);
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(list);
  built = SReply{list.GetTypeName(), stream.GetString().Str()};
  return built;
}
