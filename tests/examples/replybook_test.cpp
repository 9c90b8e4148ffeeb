/*
 * Builds patient data queries with the program's own XML writer, alters the text of some, and
 * checks which stored reply the book gives for each. Every row of the one table holds a query body
 * and a pointer to the expected reply, taken from the same folder the book is built on. A null
 * pointer stands for a refusal, which must arrive as std::invalid_argument rather than as a reply.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/cbstreamwriteasciistring.h"
#include "creplybook.h"
#include "creplyfolder.h"
#include "dto/cdtopatientdata.h"
#include "persistence/cwriterxml.h"

namespace {

// The id goes through the writer as a value, so P&Q must come out as readable XML: its row expects
// "not found", not a refusal.
std::wstring QueryFor(const wchar_t* patientId) {
  Dto::CDtoPatientData query;
  query.SetPatientId(CStringW(patientId));
  CbStreamWriteASCIIStringT<CStringW> stream;
  Persistence::CWriterXml writer(stream);
  writer.Write(query);
  return stream.GetString().Str();
}

// The text of `query` with its first `from` replaced by `to`.
std::wstring Edited(std::wstring query, const std::wstring& from, const std::wstring& to) {
  // EXPECT is used because ASSERT needs a function returning void. A missing `from` fails the test
  // and returns the query unchanged.
  const std::size_t at = query.find(from);
  EXPECT_NE(at, std::wstring::npos) << "no " << std::string(from.begin(), from.end()) << " in the query";
  if (at != std::wstring::npos) query.replace(at, from.size(), to);
  return query;
}

// A patient data query answers with the record when it asks for the record's
// patient, else with "not found", however its text is written; a query that
// does not read is refused.
TEST(ReplyBook, PatientDataQueriesAnswerAsTheyRead) {
  const CReplyFolder folder{std::filesystem::path(SA_REPLY_FOLDER)};
  const CReplyBook book(folder);
  const std::wstring& record = *folder.Find(L"patientdata.xml");
  const std::wstring& notFound = *folder.Find(L"error-patient-not-found.xml");
  const std::wstring known = QueryFor(L"P-000123");
  // The reference row turns P-000123 into P-&#48;00123; 48 is the character code of the digit 0,
  // so both read as the same id.
  const struct {
    const char* m_name;
    std::wstring m_body;
    const std::wstring* m_reply;  // null: refused
  } cases[] = {
      {"no query", L"", &record},
      {"the known patient", known, &record},
      {"another patient", QueryFor(L"P-9-1"), &notFound},
      {"the known patient and spaces", QueryFor(L" P-000123 "), &notFound},
      {"the known patient's prefix", QueryFor(L"P-00012"), &notFound},
      {"the known patient through a reference", Edited(known, L"P-0", L"P-&#48;"), &record},
      {"the known patient in CDATA", Edited(known, L"P-000123", L"<![CDATA[P-000123]]>"), &record},
      {"the known patient, and a field more", Edited(known, L"P-000123", L"P-000123<Unknown/>"), nullptr},
      {"an unclosed field", Edited(known, L"P-000123<", L"P-000123"), nullptr},
      {"a stray markup character", Edited(known, L"P-000123", L"P-000123>"), &notFound},
      {"an id with an ampersand", QueryFor(L"P&Q"), &notFound},
      {"a long id", QueryFor(std::wstring(200, L'P').c_str()), &notFound},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.m_name);
    if (!test.m_reply) {
      EXPECT_THROW(book.ReplyFor(EAgentKind::ePatientData, test.m_body), std::invalid_argument);
      continue;
    }
    // Both overloads must pick the same reply for the same query.
    SReply built;
    EXPECT_EQ(book.ReplyFor(EAgentKind::ePatientData, test.m_body, std::wstring(), built).m_xml, *test.m_reply);
    EXPECT_EQ(book.ReplyFor(EAgentKind::ePatientData, test.m_body).m_xml, *test.m_reply);
  }
}

}  // namespace
