/*
 * Implements the patient query record: its comparison and the field list that carries the filters
 * and the record limit to and from XML. The same list serves writing and, through a binder,
 * reading. No filter is applied here; the record only transports the values.
 */
#include "dto/cdtopatienthead.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoPatientHead::CDtoPatientHead() = default;
CDtoPatientHead::CDtoPatientHead(const CDtoPatientHead& other) = default;
CDtoPatientHead& CDtoPatientHead::operator=(const CDtoPatientHead& other) = default;
CDtoPatientHead::~CDtoPatientHead() = default;

// Compares the queries as stored, not the results they would give; a limit of 0 and a limit of 100
// differ even if fewer than 100 records match.
bool CDtoPatientHead::operator==(const CDtoPatientHead& other) const {
  return m_patientId == other.m_patientId && m_familyName == other.m_familyName && m_givenName == other.m_givenName &&
         m_birthDate == other.m_birthDate && m_maxRecords == other.m_maxRecords;
}

bool CDtoPatientHead::operator!=(const CDtoPatientHead& other) const { return !(*this == other); }

const wchar_t* CDtoPatientHead::GetTypeName() const { return L"Dto.CDtoPatientHead"; }

template <class Self, class Visitor>
void CDtoPatientHead::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"PatientId", self.m_patientId);
  visitor.Field(L"FamilyName", self.m_familyName);
  visitor.Field(L"GivenName", self.m_givenName);
  visitor.Field(L"BirthDate", self.m_birthDate);
  visitor.Field(L"MaxRecords", self.m_maxRecords);
}

void CDtoPatientHead::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoPatientHead::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
