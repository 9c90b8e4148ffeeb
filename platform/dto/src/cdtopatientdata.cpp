/*
 * Implements the patient record's comparison and its XML mapping. WriteFields hands the writer
 * straight to VisitFields, while ReadFields first wraps the reader in a binder, so both directions
 * name the same fields in the same order. Equality lists the members separately and must be
 * extended along with VisitFields.
 */
#include "dto/cdtopatientdata.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoPatientData::CDtoPatientData() = default;
CDtoPatientData::CDtoPatientData(const CDtoPatientData& other) = default;
CDtoPatientData& CDtoPatientData::operator=(const CDtoPatientData& other) = default;
CDtoPatientData::~CDtoPatientData() = default;

// The revision counts too: two records with the same personal data but revisions 4 and 5 are
// unequal.
bool CDtoPatientData::operator==(const CDtoPatientData& other) const {
  return m_patientId == other.m_patientId && m_familyName == other.m_familyName && m_givenName == other.m_givenName &&
         m_birthDate == other.m_birthDate && m_sex == other.m_sex && m_address == other.m_address &&
         m_comment == other.m_comment && m_revision == other.m_revision;
}

bool CDtoPatientData::operator!=(const CDtoPatientData& other) const { return !(*this == other); }

const wchar_t* CDtoPatientData::GetTypeName() const { return L"Dto.CDtoPatientData"; }

// The names here are the XML form itself; renaming or reordering one changes what is written and
// what is expected on reading.
template <class Self, class Visitor>
void CDtoPatientData::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"PatientId", self.m_patientId);
  visitor.Field(L"FamilyName", self.m_familyName);
  visitor.Field(L"GivenName", self.m_givenName);
  visitor.Field(L"BirthDate", self.m_birthDate);
  visitor.Field(L"Sex", self.m_sex);
  visitor.Field(L"Address", self.m_address);
  visitor.Field(L"Comment", self.m_comment);
  visitor.Field(L"Revision", self.m_revision);
}

void CDtoPatientData::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoPatientData::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
