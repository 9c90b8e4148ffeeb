#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cstringt.h"
#include "creplyfolder.h"
#include "sagentkind.h"
#include "sreply.h"

// Which reply of a reply folder answers which request; the lookups of the
// sample services, in process and over HTTP alike.
//
// An agent gets the usual file of its kind (SAgentKind::m_replyFile), with two
// lookups: a patient data query gets patientdata.xml when it asks for that
// record's patient id, else error-patient-not-found.xml; a patient head query
// gets the records of patientdatalist.xml that match it (any other query gets
// them all). A patient data query in the form the writer gives a record with
// nothing but a plain patient id (printable ASCII without markup, a few dozen
// characters) is matched without a parse: its text reads as that id. A reply's type name is its file's root element
// name, whatever the file holds, so that bad files reach the agents as a real service would send them.
//
// Threads: read-only after construction; any thread may ask.
class CReplyBook {
 public:
  // Keeps a reference to `replies`, which must outlive the book.
  explicit CReplyBook(const CReplyFolder& replies);

  // The reply to a request of `kind` with the query `body` (XML, may be empty);
  // `file`, when not empty, names the reply file instead of the lookup. Throws
  // std::invalid_argument when the query does not read, std::runtime_error
  // when the folder lacks the file.
  SReply ReplyFor(EAgentKind kind, const std::wstring& body, const std::wstring& file = std::wstring()) const;
  // The same reply without a copy: a reply of the book (the usual files of the
  // kinds and the "not found" error, kept as the book was made), or `built`,
  // filled with the reply made for this request. Throws as ReplyFor.
  const SReply& ReplyFor(EAgentKind kind, const std::wstring& body, const std::wstring& file, SReply& built) const;

  // True when the folder holds `file`.
  bool HasFile(const std::wstring& file) const { return m_replies.Find(file) != nullptr; }

 private:
  const SReply& FileReply(const std::wstring& file, SReply& built) const;
  const SReply& PatientDataReply(const std::wstring& body, SReply& built) const;
  const SReply& PatientListReply(const std::wstring& body, SReply& built) const;
  // True, with the id, when `body` is a plain patient data query (above).
  bool PlainQueryId(const std::wstring& body, std::wstring_view& id) const;

  const CReplyFolder& m_replies;
  const CStringW m_patientId;                           // the patient of patientdata.xml
  std::vector<std::pair<std::wstring, SReply>> m_kept;  // file name, its reply
  std::wstring m_queryHead;                             // a plain patient data query before its id; empty when unknown
  std::wstring m_queryTail;                             // and after it
};
