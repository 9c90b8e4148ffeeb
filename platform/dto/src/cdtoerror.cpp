/*
 * Implements the error reply record: an id and a text, compared together and passed to a writer or
 * reader by one shared field list.
 */
#include "dto/cdtoerror.h"

#include "persistence/ifieldreader.h"
#include "persistence/ifieldwriter.h"

namespace Dto {

CDtoError::CDtoError() = default;
CDtoError::CDtoError(const CDtoError& other) = default;
CDtoError& CDtoError::operator=(const CDtoError& other) = default;
CDtoError::~CDtoError() = default;

bool CDtoError::operator==(const CDtoError& other) const { return m_id == other.m_id && m_text == other.m_text; }

bool CDtoError::operator!=(const CDtoError& other) const { return !(*this == other); }

const wchar_t* CDtoError::GetTypeName() const { return L"Dto.CDtoError"; }

// Self is deduced as const when writing and non-const when reading, so one body serves both. The
// definition can stay in this source file because its only callers are below.
template <class Self, class Visitor>
void CDtoError::VisitFields(Self& self, Visitor& visitor) {
  visitor.Field(L"Id", self.m_id);
  visitor.Field(L"Text", self.m_text);
}

void CDtoError::WriteFields(Persistence::IFieldWriter& writer) const { VisitFields(*this, writer); }

void CDtoError::ReadFields(Persistence::IFieldReader& reader) {
  Persistence::CFieldBinder binder(reader);
  VisitFields(*this, binder);
}

}  // namespace Dto
