/*
 * Implements the service status record, comparing all its members and mapping them to XML through
 * one field list shared by writing and reading.
 */
#include "dto/cdtostatus.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoStatus::CDtoStatus() = default;
CDtoStatus::CDtoStatus(const CDtoStatus& other) = default;
CDtoStatus& CDtoStatus::operator=(const CDtoStatus& other) = default;
CDtoStatus::~CDtoStatus() = default;

// The timestamp takes part, so two reports of an unchanged state taken at different times are
// unequal. To detect a change of state, compare the other fields instead.
bool CDtoStatus::operator==(const CDtoStatus& other) const {
  return m_statusCode == other.m_statusCode && m_statusText == other.m_statusText && m_online == other.m_online &&
         m_stateFlags == other.m_stateFlags && m_timestamp == other.m_timestamp;
}

bool CDtoStatus::operator!=(const CDtoStatus& other) const { return !(*this == other); }

const wchar_t* CDtoStatus::GetTypeName() const { return L"Dto.CDtoStatus"; }

template <class Self, class Visitor>
void CDtoStatus::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"StatusCode", self.m_statusCode);
  visitor.Field(L"StatusText", self.m_statusText);
  visitor.Field(L"Online", self.m_online);
  visitor.Field(L"StateFlags", self.m_stateFlags);
  visitor.Field(L"Timestamp", self.m_timestamp);
}

void CDtoStatus::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

// Fills this object in place; the binder refers the visited members back to the reader.
void CDtoStatus::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
