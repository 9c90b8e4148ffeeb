/*
 * Implements the list record, whose whole content is a sequence of patient records presented to
 * the writer or reader as nested objects.
 */
#include "dto/cdtopatientdatalist.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoPatientDataList::CDtoPatientDataList() = default;
CDtoPatientDataList::CDtoPatientDataList(const CDtoPatientDataList& other) = default;
CDtoPatientDataList& CDtoPatientDataList::operator=(const CDtoPatientDataList& other) = default;
CDtoPatientDataList::~CDtoPatientDataList() = default;

// std::list compares the sizes and then the records pairwise with CDtoPatientData's operator==, so
// the same records in another order are unequal.
bool CDtoPatientDataList::operator==(const CDtoPatientDataList& other) const {
  return m_patientDataList == other.m_patientDataList;
}

bool CDtoPatientDataList::operator!=(const CDtoPatientDataList& other) const { return !(*this == other); }

const wchar_t* CDtoPatientDataList::GetTypeName() const { return L"Dto.CDtoPatientDataList"; }

// Uses Objects rather than Field because each entry is a record of its own. The name repeats the
// literal that CDtoPatientData::GetTypeName returns, so the two must change together.
template <class Self, class Visitor>
void CDtoPatientDataList::VisitFields(Self& self, Visitor& visitor) {
  visitor.Objects(L"Dto.CDtoPatientData", self.m_patientDataList);
}

void CDtoPatientDataList::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoPatientDataList::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
