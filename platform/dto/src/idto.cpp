/*
 * Makes each record's type name its XML root element name.
 */
#include "dto/idto.h"

namespace Dto {

IDto::~IDto() = default;

const wchar_t* IDto::GetElementName() const { return GetTypeName(); }

}  // namespace Dto
