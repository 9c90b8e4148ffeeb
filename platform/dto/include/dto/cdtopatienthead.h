#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// The query for a patient list: filters that a record must match and the
// largest number of records wanted. An empty filter matches every record.
// Type name "Dto.CDtoPatientHead".
class DTO_API CDtoPatientHead : public IDto {
 public:
  CDtoPatientHead();
  // Copies every field; the copy shares no text with the original.
  CDtoPatientHead(const CDtoPatientHead& other);
  CDtoPatientHead& operator=(const CDtoPatientHead& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoPatientHead(CDtoPatientHead&& other) noexcept = default;
  CDtoPatientHead& operator=(CDtoPatientHead&& other) noexcept = default;
  ~CDtoPatientHead() override;

  // True when every field is equal.
  bool operator==(const CDtoPatientHead& other) const;
  bool operator!=(const CDtoPatientHead& other) const;

  // Patient id to match.
  CStringW GetPatientId() const { return m_patientId; }
  void SetPatientId(const CStringW& patientId) { m_patientId = patientId; }

  // Family name to match.
  CStringW GetFamilyName() const { return m_familyName; }
  void SetFamilyName(const CStringW& familyName) { m_familyName = familyName; }

  // Given name to match.
  CStringW GetGivenName() const { return m_givenName; }
  void SetGivenName(const CStringW& givenName) { m_givenName = givenName; }

  // Date of birth to match, YYYY-MM-DD.
  CStringW GetBirthDate() const { return m_birthDate; }
  void SetBirthDate(const CStringW& birthDate) { m_birthDate = birthDate; }

  // The largest number of records wanted; 0 for no limit.
  std::uint32_t GetMaxRecords() const { return m_maxRecords; }
  void SetMaxRecords(std::uint32_t maxRecords) { m_maxRecords = maxRecords; }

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
  std::uint32_t m_maxRecords = 0;
};

}  // namespace Dto
