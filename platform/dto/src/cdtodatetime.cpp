/*
 * Implements a date and time record that is compared field by field and carried to and from XML.
 * Writing and reading both go through VisitFields, so a single list sets the element names and
 * their order for both directions. The comparison keeps its own list, so a new field has to be
 * added in both places.
 */
#include "dto/cdtodatetime.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoDateTime::CDtoDateTime() = default;
CDtoDateTime::CDtoDateTime(const CDtoDateTime& other) = default;
CDtoDateTime& CDtoDateTime::operator=(const CDtoDateTime& other) = default;
CDtoDateTime::~CDtoDateTime() = default;

// Compares the stored values, not the moments they denote: 12:00 with offset 60 and 11:00 with
// offset 0 are the same instant but unequal here.
bool CDtoDateTime::operator==(const CDtoDateTime& other) const {
  return m_year == other.m_year && m_month == other.m_month && m_day == other.m_day && m_hour == other.m_hour &&
         m_minute == other.m_minute && m_second == other.m_second && m_millisecond == other.m_millisecond &&
         m_utcOffsetMinutes == other.m_utcOffsetMinutes;
}

bool CDtoDateTime::operator!=(const CDtoDateTime& other) const { return !(*this == other); }

const wchar_t* CDtoDateTime::GetTypeName() const { return L"Dto.CDtoDateTime"; }

template <class Self, class Visitor>
void CDtoDateTime::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"Year", self.m_year);
  visitor.Field(L"Month", self.m_month);
  visitor.Field(L"Day", self.m_day);
  visitor.Field(L"Hour", self.m_hour);
  visitor.Field(L"Minute", self.m_minute);
  visitor.Field(L"Second", self.m_second);
  visitor.Field(L"Millisecond", self.m_millisecond);
  visitor.Field(L"UtcOffsetMinutes", self.m_utcOffsetMinutes);
}

void CDtoDateTime::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

// The binder gives the reader the same Field calls that a writer offers, which lets VisitFields
// serve both.
void CDtoDateTime::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
