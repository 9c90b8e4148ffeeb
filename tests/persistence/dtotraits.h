/*
 * Supplies the sample data that the DTO tests share: one generator of awkward field values and,
 * for each DTO class, a way to fill an object, a worked example and the example's exact XML. Tests
 * templated on a DTO class reach all of it through SDtoTraits<T>, whose specialisation is picked
 * at compile time; the primary template is only declared, so a class without one does not compile.
 * Fill passes each setter its field's position, and CValueRow turns position plus rotation into a
 * value, so a loop over rotations moves the values through the fields.
 */
#pragma once

#include <climits>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "dto/cdtodatetime.h"
#include "dto/cdtoerror.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "dto/cdtotalvorserver.h"

namespace xmltest {

// Field values for a round trip. Field i of a DTO takes entry i + rotation of each
// table, so that every field meets every value over the rotations and no two
// fields of one object hold the same value.
class CValueRow {
 public:
  explicit CValueRow(std::size_t rotation) : m_rotation(rotation) {}

  // Public because the round-trip test takes its number of rotations from this table's size. With
  // 12 entries it is the longest table; another table that outgrew it would have entries some
  // field never meets.
  static const std::vector<std::wstring>& Texts() {
    // Static, because Pick returns a reference into the table. The entries are texts that are
    // easily damaged on the way through XML: markup, text that looks like a reference, white space
    // only, and characters beyond U+FFFF. A parser turns a raw carriage return into a line feed,
    // so the entry with CR survives only if the writer emits it as a character reference.
    static const std::vector<std::wstring> texts = {
        L"",
        L"plain",
        L"<tag attr=\"v\"> & 'quoted' ]]> &amp;",
        L"M\u00FCller \u00C4\u00D6\u00DC \u00DF",
        L"\u4E2D\u6587\u6D4B\u8BD5",
        L"\U0001F600 astral \U00010000\U0010FFFF",
        L"tab\there\r\nCRLF\rCR\nLF",
        L"  leading and trailing  ",
        L" \t\r\n ",
        L"\u007F\u0080\u009F\uE000\uFFFD\uFEFF",
        L"1970-01-31",
        L"&#x41; &lt; not a reference",
    };
    return texts;
  }

  CStringW Text(std::size_t field) const { return CStringW(Pick(Texts(), field)); }
  std::int32_t Int32(std::size_t field) const {
    // Nine entries for the eight Int32 fields of CDtoDateTime, so one object repeats none of them;
    // a shorter table would let two swapped fields go unnoticed.
    static const std::vector<std::int32_t> values = {INT32_MIN, INT32_MAX, 0, -1, 1, 42, -1000000, 2024, 7};
    return Pick(values, field);
  }
  std::uint32_t UInt32(std::size_t field) const {
    // 2147483648 is the first value that does not fit a signed 32-bit integer, so it shows a field
    // that passes through one.
    static const std::vector<std::uint32_t> values = {UINT32_MAX, 0, 1, 2147483648u, 65535, 4711, 9};
    return Pick(values, field);
  }
  std::int64_t Int64(std::size_t field) const {
    // 4294967296 is 2 to the power 32; cut to 32 bits it would read back as 0.
    static const std::vector<std::int64_t> values = {INT64_MIN, INT64_MAX, 0, -1, 4294967296, 3};
    return Pick(values, field);
  }
  // Alternates with the rotation: field 2 is false in rotation 0 and true in rotation 1.
  bool Bool(std::size_t field) const { return (field + m_rotation) % 2 == 1; }
  // Lets the list's Fill derive its record count and the rows of its records from the same
  // rotation.
  std::size_t GetRotation() const { return m_rotation; }

 private:
  template <class T>
  const T& Pick(const std::vector<T>& values, std::size_t field) const {
    // The modulo makes every field and rotation valid for a table that is not empty. Int64(7) in
    // rotation 5 takes entry 12 % 6 = 0, which is INT64_MIN.
    return values[(field + m_rotation) % values.size()];
  }

  std::size_t m_rotation;
};

// Per DTO class: Fill sets every field from a row; Example and kXml are one
// object and its exact XML form, as docs/xml-form.md shows them.
template <class T>
struct SDtoTraits;

template <>
struct SDtoTraits<Dto::CDtoDateTime> {
  // The values are no calendar dates: rotation 0 sets the month to INT32_MAX. Only the transport
  // of the numbers is tested with them.
  static void Fill(Dto::CDtoDateTime& dto, const CValueRow& row) {
    dto.SetYear(row.Int32(0));
    dto.SetMonth(row.Int32(1));
    dto.SetDay(row.Int32(2));
    dto.SetHour(row.Int32(3));
    dto.SetMinute(row.Int32(4));
    dto.SetSecond(row.Int32(5));
    dto.SetMillisecond(row.Int32(6));
    dto.SetUtcOffsetMinutes(row.Int32(7));
  }
  static Dto::CDtoDateTime Example() {
    Dto::CDtoDateTime dto;
    dto.SetYear(2024);
    dto.SetMonth(2);
    dto.SetDay(29);
    dto.SetHour(13);
    dto.SetMinute(5);
    dto.SetSecond(9);
    dto.SetMillisecond(250);
    dto.SetUtcOffsetMinutes(-90);
    return dto;
  }
  // Compared with the writer's output as a whole string, so field order, the absence of white
  // space and the spelling of each value all count. Change it together with Example.
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoDateTime><Year>2024</Year><Month>2</Month><Day>29</Day><Hour>13</Hour><Minute>5</Minute>"
      L"<Second>9</Second><Millisecond>250</Millisecond><UtcOffsetMinutes>-90</UtcOffsetMinutes>"
      L"</Dto.CDtoDateTime>";
};

template <>
struct SDtoTraits<Dto::CDtoStatus> {
  // Each setter takes its own index. A field left out here would stay at its default in both the
  // written and the read object, and the round trip would still pass.
  static void Fill(Dto::CDtoStatus& dto, const CValueRow& row) {
    dto.SetStatusCode(row.Int32(0));
    dto.SetStatusText(row.Text(1));
    dto.SetOnline(row.Bool(2));
    dto.SetStateFlags(row.UInt32(3));
    dto.SetTimestamp(row.Text(4));
  }
  static Dto::CDtoStatus Example() {
    Dto::CDtoStatus dto;
    dto.SetStatusCode(0);
    dto.SetStatusText(L"Ready");
    dto.SetOnline(true);
    dto.SetStateFlags(5);
    dto.SetTimestamp(L"2024-02-29T13:05:09+01:00");
    return dto;
  }
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoStatus><StatusCode>0</StatusCode><StatusText>Ready</StatusText><Online>true</Online>"
      L"<StateFlags>5</StateFlags><Timestamp>2024-02-29T13:05:09+01:00</Timestamp></Dto.CDtoStatus>";
};

template <>
struct SDtoTraits<Dto::CDtoPatientManager> {
  static void Fill(Dto::CDtoPatientManager& dto, const CValueRow& row) {
    dto.SetManagerId(row.Int32(0));
    dto.SetName(row.Text(1));
    dto.SetPatientCount(row.UInt32(2));
    dto.SetVersion(row.Text(3));
  }
  static Dto::CDtoPatientManager Example() {
    Dto::CDtoPatientManager dto;
    dto.SetManagerId(7);
    dto.SetName(L"Ward 3 \u2013 Cardiology");
    dto.SetPatientCount(1250);
    dto.SetVersion(L"4.2.1");
    return dto;
  }
  // The en dash of the name appears as &#x2013; because the writer's output is plain ASCII.
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoPatientManager><ManagerId>7</ManagerId><Name>Ward 3 &#x2013; Cardiology</Name>"
      L"<PatientCount>1250</PatientCount><Version>4.2.1</Version></Dto.CDtoPatientManager>";
};

template <>
struct SDtoTraits<Dto::CDtoPatientData> {
  // The seven texts take positions 0 to 6 and the revision position 7, which in rotation 0 is
  // Int64 entry 7 % 6 = 1, INT64_MAX.
  static void Fill(Dto::CDtoPatientData& dto, const CValueRow& row) {
    dto.SetPatientId(row.Text(0));
    dto.SetFamilyName(row.Text(1));
    dto.SetGivenName(row.Text(2));
    dto.SetBirthDate(row.Text(3));
    dto.SetSex(row.Text(4));
    dto.SetAddress(row.Text(5));
    dto.SetComment(row.Text(6));
    dto.SetRevision(row.Int64(7));
  }
  static Dto::CDtoPatientData Example() {
    Dto::CDtoPatientData dto;
    dto.SetPatientId(L"P-000123");
    dto.SetFamilyName(L"M\u00FCller");
    dto.SetGivenName(L"Anna Lena");
    dto.SetBirthDate(L"1970-01-31");
    dto.SetSex(L"F");
    dto.SetAddress(L"Hauptstra\u00DFe 5\n12345 Musterstadt");
    dto.SetComment(L"Allergies: penicillin & latex");
    dto.SetRevision(42);
    return dto;
  }
  // Shows three escapes at once: a non-ASCII letter as a hex reference, the line feed of the
  // address as &#xA;, and the ampersand as &amp;.
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoPatientData><PatientId>P-000123</PatientId><FamilyName>M&#xFC;ller</FamilyName>"
      L"<GivenName>Anna Lena</GivenName><BirthDate>1970-01-31</BirthDate><Sex>F</Sex>"
      L"<Address>Hauptstra&#xDF;e 5&#xA;12345 Musterstadt</Address>"
      L"<Comment>Allergies: penicillin &amp; latex</Comment><Revision>42</Revision></Dto.CDtoPatientData>";
};

template <>
struct SDtoTraits<Dto::CDtoPatientDataList> {
  // Holds rotation % 4 records, so that the empty list is among the rows.
  static void Fill(Dto::CDtoPatientDataList& dto, const CValueRow& row) {
    std::list<Dto::CDtoPatientData> records;
    for (std::size_t i = 0; i < row.GetRotation() % 4; ++i) {
      // Records of one list start three entries apart, so they differ from each other. Rotation 7
      // gives 7 % 4 = 3 records with rows 7, 10 and 13, whose patient ids are text entries 7, 10
      // and 1.
      SDtoTraits<Dto::CDtoPatientData>::Fill(records.emplace_back(), CValueRow(row.GetRotation() + 3 * i));
    }
    dto.SetPatientDataList(records);
  }
  static Dto::CDtoPatientDataList Example() {
    // Birth date, address and comment stay unset, so the expected XML shows that empty texts are
    // written as empty elements and not left out.
    Dto::CDtoPatientData second;
    second.SetPatientId(L"P-000124");
    second.SetFamilyName(L"\u5F20");
    second.SetGivenName(L"\u4F1F");
    second.SetSex(L"M");
    second.SetRevision(1);
    Dto::CDtoPatientDataList dto;
    dto.SetPatientDataList({SDtoTraits<Dto::CDtoPatientData>::Example(), second});
    return dto;
  }
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoPatientDataList>"
      L"<Dto.CDtoPatientData><PatientId>P-000123</PatientId><FamilyName>M&#xFC;ller</FamilyName>"
      L"<GivenName>Anna Lena</GivenName><BirthDate>1970-01-31</BirthDate><Sex>F</Sex>"
      L"<Address>Hauptstra&#xDF;e 5&#xA;12345 Musterstadt</Address>"
      L"<Comment>Allergies: penicillin &amp; latex</Comment><Revision>42</Revision></Dto.CDtoPatientData>"
      L"<Dto.CDtoPatientData><PatientId>P-000124</PatientId><FamilyName>&#x5F20;</FamilyName>"
      L"<GivenName>&#x4F1F;</GivenName><BirthDate></BirthDate><Sex>M</Sex><Address></Address>"
      L"<Comment></Comment><Revision>1</Revision></Dto.CDtoPatientData>"
      L"</Dto.CDtoPatientDataList>";
};

template <>
struct SDtoTraits<Dto::CDtoPatientHead> {
  static void Fill(Dto::CDtoPatientHead& dto, const CValueRow& row) {
    dto.SetPatientId(row.Text(0));
    dto.SetFamilyName(row.Text(1));
    dto.SetGivenName(row.Text(2));
    dto.SetBirthDate(row.Text(3));
    dto.SetMaxRecords(row.UInt32(4));
  }
  // Sets only two of the five fields; the other three must still appear in kXml as empty elements.
  static Dto::CDtoPatientHead Example() {
    Dto::CDtoPatientHead dto;
    dto.SetFamilyName(L"M\u00FCller");
    dto.SetMaxRecords(50);
    return dto;
  }
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoPatientHead><PatientId></PatientId><FamilyName>M&#xFC;ller</FamilyName>"
      L"<GivenName></GivenName><BirthDate></BirthDate><MaxRecords>50</MaxRecords></Dto.CDtoPatientHead>";
};

template <>
struct SDtoTraits<Dto::CDtoTalvorServer> {
  static void Fill(Dto::CDtoTalvorServer& dto, const CValueRow& row) {
    dto.SetName(row.Text(0));
    dto.SetVersion(row.Text(1));
    dto.SetAddress(row.Text(2));
    dto.SetPort(row.UInt32(3));
  }
  static Dto::CDtoTalvorServer Example() {
    Dto::CDtoTalvorServer dto;
    dto.SetName(L"main");
    dto.SetVersion(L"3.1");
    dto.SetAddress(L"10.0.0.5");
    dto.SetPort(4711);
    return dto;
  }
  static constexpr const wchar_t* kXml =
      L"<Dto.CDtoTalvorServer><Name>main</Name><Version>3.1</Version><Address>10.0.0.5</Address>"
      L"<Port>4711</Port></Dto.CDtoTalvorServer>";
};

template <>
struct SDtoTraits<Dto::CDtoError> {
  static void Fill(Dto::CDtoError& dto, const CValueRow& row) {
    dto.SetId(row.Int32(0));
    dto.SetText(row.Text(1));
  }
  static Dto::CDtoError Example() {
    Dto::CDtoError dto;
    dto.SetId(150);
    dto.SetText(L"Patient not found");
    return dto;
  }
  // Also serves as the foreign form that each other DTO class has to refuse.
  static constexpr const wchar_t* kXml = L"<Dto.CDtoError><Id>150</Id><Text>Patient not found</Text></Dto.CDtoError>";
};

}  // namespace xmltest
