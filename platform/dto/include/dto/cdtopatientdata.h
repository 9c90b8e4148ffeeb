#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// One patient's data record.
// Type name "Dto.CDtoPatientData".
class DTO_API CDtoPatientData : public IDto {
 public:
  CDtoPatientData();
  // Copies every field; the copy shares no text with the original.
  CDtoPatientData(const CDtoPatientData& other);
  CDtoPatientData& operator=(const CDtoPatientData& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoPatientData(CDtoPatientData&& other) noexcept = default;
  CDtoPatientData& operator=(CDtoPatientData&& other) noexcept = default;
  ~CDtoPatientData() override;

  // True when every field is equal.
  bool operator==(const CDtoPatientData& other) const;
  bool operator!=(const CDtoPatientData& other) const;

  // The patient's id at the service.
  CStringW GetPatientId() const { return m_patientId; }
  void SetPatientId(const CStringW& patientId) { m_patientId = patientId; }

  // Family name.
  CStringW GetFamilyName() const { return m_familyName; }
  void SetFamilyName(const CStringW& familyName) { m_familyName = familyName; }

  // Given names.
  CStringW GetGivenName() const { return m_givenName; }
  void SetGivenName(const CStringW& givenName) { m_givenName = givenName; }

  // Date of birth, YYYY-MM-DD; empty when unknown.
  CStringW GetBirthDate() const { return m_birthDate; }
  void SetBirthDate(const CStringW& birthDate) { m_birthDate = birthDate; }

  // Administrative sex: "F", "M", "O" (other) or "U" (unknown), as the service keeps it.
  CStringW GetSex() const { return m_sex; }
  void SetSex(const CStringW& sex) { m_sex = sex; }

  // Postal address, lines separated by line feeds.
  CStringW GetAddress() const { return m_address; }
  void SetAddress(const CStringW& address) { m_address = address; }

  // Free text.
  CStringW GetComment() const { return m_comment; }
  void SetComment(const CStringW& comment) { m_comment = comment; }

  // Revision of the record, raised by the service on each change.
  std::int64_t GetRevision() const { return m_revision; }
  void SetRevision(std::int64_t revision) { m_revision = revision; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  CStringW m_patientId;
  CStringW m_familyName;
  CStringW m_givenName;
  CStringW m_birthDate;
  CStringW m_sex;
  CStringW m_address;
  CStringW m_comment;
  std::int64_t m_revision = 0;
};

}  // namespace Dto
