#pragma once

#include <cstdint>

#include "base/cstringt.h"
#include "dto/dto_export.h"
#include "dto/idto.h"

namespace Dto {

// The patient manager record: who keeps the patient records and how many.
// Type name "Dto.CDtoPatientManager".
class DTO_API CDtoPatientManager : public IDto {
 public:
  CDtoPatientManager();
  // Copies every field; the copy shares no text with the original.
  CDtoPatientManager(const CDtoPatientManager& other);
  CDtoPatientManager& operator=(const CDtoPatientManager& other);
  // Takes the other record's contents over, without copying its texts.
  CDtoPatientManager(CDtoPatientManager&& other) noexcept = default;
  CDtoPatientManager& operator=(CDtoPatientManager&& other) noexcept = default;
  ~CDtoPatientManager() override;

  // True when every field is equal.
  bool operator==(const CDtoPatientManager& other) const;
  bool operator!=(const CDtoPatientManager& other) const;

  // The manager's id at the service.
  std::int32_t GetManagerId() const { return m_managerId; }
  void SetManagerId(std::int32_t managerId) { m_managerId = managerId; }

  // The manager's name.
  CStringW GetName() const { return m_name; }
  void SetName(const CStringW& name) { m_name = name; }

  // The number of patients the manager keeps.
  std::uint32_t GetPatientCount() const { return m_patientCount; }
  void SetPatientCount(std::uint32_t patientCount) { m_patientCount = patientCount; }

  // The manager's software version.
  CStringW GetVersion() const { return m_version; }
  void SetVersion(const CStringW& version) { m_version = version; }

  const wchar_t* GetTypeName() const override;
  void WriteFields(Persistence::IFieldWriter& writer) const override;
  void ReadFields(Persistence::IFieldReader& reader) override;

 private:
  // Presents the fields in their XML order to a writer or a reader.
  template <class Self, class Visitor>
  static void VisitFields(Self& self, Visitor& visitor);

  std::int32_t m_managerId = 0;
  CStringW m_name;
  std::uint32_t m_patientCount = 0;
  CStringW m_version;
};

}  // namespace Dto
