/*
 * Implements the patient manager record's value comparison and its XML mapping. One template
 * visits the members for both directions, called with a const object and the writer, or with a
 * mutable object and a binder around the reader.
 */
#include "dto/cdtopatientmanager.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoPatientManager::CDtoPatientManager() = default;
CDtoPatientManager::CDtoPatientManager(const CDtoPatientManager& other) = default;
CDtoPatientManager& CDtoPatientManager::operator=(const CDtoPatientManager& other) = default;
CDtoPatientManager::~CDtoPatientManager() = default;

// The patient count is part of the value, so the same manager reported with 41 and then 42
// patients gives two unequal records.
bool CDtoPatientManager::operator==(const CDtoPatientManager& other) const {
  return m_managerId == other.m_managerId && m_name == other.m_name && m_patientCount == other.m_patientCount &&
         m_version == other.m_version;
}

bool CDtoPatientManager::operator!=(const CDtoPatientManager& other) const { return !(*this == other); }

const wchar_t* CDtoPatientManager::GetTypeName() const { return L"Dto.CDtoPatientManager"; }

template <class Self, class Visitor>
void CDtoPatientManager::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"ManagerId", self.m_managerId);
  visitor.Field(L"Name", self.m_name);
  visitor.Field(L"PatientCount", self.m_patientCount);
  visitor.Field(L"Version", self.m_version);
}

void CDtoPatientManager::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoPatientManager::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
