#pragma once

#include <list>

#include "dto/cdtopatientdata.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// A list of patient data records, in the service's order.
// Type name "Dto.CDtoPatientDataList"; each record is one Dto.CDtoPatientData element.
class DTO_API CDtoPatientDataList : public IDto {
 public:
  CDtoPatientDataList();
  // Copies every record; the copy shares no text with the original.
  CDtoPatientDataList(const CDtoPatientDataList& other);
  CDtoPatientDataList& operator=(const CDtoPatientDataList& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoPatientDataList(CDtoPatientDataList&& other) noexcept = default;
  CDtoPatientDataList& operator=(CDtoPatientDataList&& other) noexcept = default;
  ~CDtoPatientDataList() override;

  // True when both lists hold equal records in the same order.
  bool operator==(const CDtoPatientDataList& other) const;
  bool operator!=(const CDtoPatientDataList& other) const;

  // The records.
  const std::list<CDtoPatientData>& GetPatientDataList() const { return m_patientDataList; }
  // Replaces the records by copies of `patientDataList`.
  void SetPatientDataList(const std::list<CDtoPatientData>& patientDataList) { m_patientDataList = patientDataList; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  std::list<CDtoPatientData> m_patientDataList;
};

}  // namespace Dto
