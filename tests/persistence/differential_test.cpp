#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dtotraits.h"
#include "xmldifferential.h"
#include "xmltestsupport.h"

namespace {

using namespace xmltest;

struct SReply {
  std::string name;
  std::string text;  // UTF-8
};

std::vector<SReply> Replies() {
  std::vector<SReply> replies;
  for (const char* name : {"bad-malformed.xml", "bad-wrong-class.xml", "datetime.xml", "error-id-out-of-range.xml",
                           "error-patient-not-found.xml", "error-server-unavailable.xml", "patientdata.xml",
                           "patientdatalist.xml", "patientmanager.xml", "server.xml", "status.xml"}) {
    std::ifstream file(std::string(SA_REPLIES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    replies.push_back({name, text.str()});
  }
  return replies;
}

// The text with every byte outside printable ASCII as \xHH, for a report.
std::string Escaped(const std::string& text) {
  std::string escaped;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      escaped += ch;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      escaped += hex;
    }
  }
  return escaped;
}

using CReadBothWays = SDifference (*)(std::wstring, const SClassForm&, SReading*, SReading*);

// One DTO class: its form and the comparison over it.
struct SDtoClass {
  std::string element;
  SClassForm form;
  CReadBothWays read;
};

template <class T>
SDtoClass ClassOf() {
  const T example = SDtoTraits<T>::Example();
  return {Cb::WideToUtf8(example.GetTypeName()), FormOf(example), &ReadBothWays<T>};
}

// Mutated example replies, each read by the reader and by libxml2 as the DTO class
// of its root element (Dto.CDtoError where it names none): both must give the same
// verdict, and the same values wherever both read, unless a deliberate difference
// of the reader's (docs/xml-form.md) explains it by name.
TEST(ReaderXmlDifferential, MutatedRepliesReadAsLibxml2ReadsThem) {
  const std::vector<SDtoClass> classes = {
      ClassOf<Dto::CDtoDateTime>(),     ClassOf<Dto::CDtoStatus>(),          ClassOf<Dto::CDtoPatientManager>(),
      ClassOf<Dto::CDtoPatientData>(),  ClassOf<Dto::CDtoPatientDataList>(), ClassOf<Dto::CDtoPatientHead>(),
      ClassOf<Dto::CDtoTalvorServer>(), ClassOf<Dto::CDtoError>(),
  };
  constexpr std::size_t kMutationsPerReply = 1000;
  std::map<std::string, std::size_t> verdicts;
  std::map<std::string, std::size_t> rules;
  std::size_t bothRead = 0;
  int reported = 0;
  std::map<std::string, int> shown;  // differences reported, by pair of verdicts
  const std::vector<SReply> replies = Replies();
  for (std::size_t r = 0; r != replies.size(); ++r) {
    const SReply& reply = replies[r];
    ASSERT_FALSE(reply.text.empty()) << reply.name;
    const SDtoClass* dtoClass = &classes.back();
    for (const SDtoClass& candidate : classes) {
      if (reply.text.find("<" + candidate.element + ">") != std::string::npos) {
        dtoClass = &candidate;
        break;
      }
    }
    CReplyMutator mutator(0x5EED0000u + r);
    for (std::size_t i = 0; i <= kMutationsPerReply; ++i) {
      const std::string text = i == 0 ? reply.text : mutator.Mutate(reply.text);
      SReading reader, libxml2;
      const SDifference difference = dtoClass->read(Cb::Utf8ToWide(text), dtoClass->form, &reader, &libxml2);
      ++verdicts[std::string(VerdictName(reader.verdict)) + "/" + VerdictName(libxml2.verdict)];
      bothRead += reader.verdict == EVerdict::Accepted && libxml2.verdict == EVerdict::Accepted;
      if (difference.what.empty()) continue;
      if (difference.rule) {
        ++rules[difference.rule];
        continue;
      }
      if (++reported, ++shown[std::string(VerdictName(reader.verdict)) + VerdictName(libxml2.verdict)] <= 3) {
        ADD_FAILURE() << reply.name << " mutation " << i << ": " << difference.what << "\n  " << Escaped(text);
      }
    }
  }
  EXPECT_EQ(reported, 0) << "differences no rule explains";
  for (const auto& [pair, count] : verdicts) std::printf("  reader/libxml2 %-24s %zu\n", pair.c_str(), count);
  for (const auto& [rule, count] : rules) std::printf("  rule %-28s %zu\n", rule.c_str(), count);
  // The mutations reach both the values and the refusals.
  EXPECT_GT(bothRead, replies.size() * kMutationsPerReply / 10);
  EXPECT_GT(verdicts["Malformed/Malformed"], replies.size() * kMutationsPerReply / 10);
}

// A character XML does not allow, beside the fields: after stray text that is not all
// ASCII (libxml2 hands ASCII over before it looks further) the two parsers refuse for
// different causes, which the rule names; after white space only, or inside a field,
// both refuse it as malformed and no rule is needed.
TEST(ReaderXmlDifferential, ANonXmlCharacterAfterStrayTextIsTheOnlyCaseOfItsRule) {
  const SClassForm form = FormOf(SDtoTraits<Dto::CDtoStatus>::Example());
  const struct {
    const wchar_t* text;
    const char* rule;  // null: the readings agree
  } cases[] = {
      {L"<Dto.CDtoStatus>\n \xFC\xFFFEy<StatusCode>2</StatusCode></Dto.CDtoStatus>",
       "stray-text-before-a-non-xml-character"},
      {L"<Dto.CDtoStatus>\n \xFFFE<StatusCode>2</StatusCode></Dto.CDtoStatus>", nullptr},
      {L"<Dto.CDtoStatus><StatusCode>2\xFFFE</StatusCode></Dto.CDtoStatus>", nullptr},
  };
  for (const auto& c : cases) {
    SReading reader, libxml2;
    const SDifference difference = ReadBothWays<Dto::CDtoStatus>(c.text, form, &reader, &libxml2);
    const std::string shown = Escaped(Cb::WideToUtf8(c.text));
    if (c.rule) {
      ASSERT_NE(difference.rule, nullptr) << shown << ": " << difference.what;
      EXPECT_STREQ(difference.rule, c.rule) << shown;
    } else {
      EXPECT_TRUE(difference.what.empty()) << shown << ": " << difference.what;
      EXPECT_EQ(reader.verdict, EVerdict::Malformed) << shown;
    }
  }
}

}  // namespace
