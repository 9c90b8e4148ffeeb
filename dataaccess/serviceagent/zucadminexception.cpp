/*
 * Adds an error code and its qualifier to CbException, and answers type questions through the
 * record GetRTTI() returns rather than a fixed one of its own.
 */
#include "serviceagent/zucadminexception.h"

ZuCAdminException::ZuCAdminException(std::int32_t code, std::uint32_t extra, const CStringW& file, unsigned int line,
                                     const CbRTTI& type)
    : CbException(file, line, type), m_code(code), m_extraValue(extra) {}

ZuCAdminException::ZuCAdminException(std::int32_t code, const CStringW& file, unsigned int line,
                                     const CbException& inner, const CbRTTI& type)
    : CbException(file, line, inner, type), m_code(code), m_extraValue(0) {}

ZuCAdminException::ZuCAdminException(const ZuCAdminException& other) = default;
ZuCAdminException& ZuCAdminException::operator=(const ZuCAdminException& other) = default;
ZuCAdminException::~ZuCAdminException() = default;

const wchar_t* ZuCAdminException::GetClassNameW() const { return GetRTTI().GetClassName(); }
// Compares the records' addresses, so a second record with the same class name does not match.
bool ZuCAdminException::Is(const CbRTTI& type) const { return &GetRTTI() == &type; }
bool ZuCAdminException::IsKindOf(const CbRTTI& type) const { return GetRTTI().IsKindOf(type); }

std::int32_t ZuCAdminException::MapErrorCode(int errorId, std::initializer_list<std::int32_t> codes,
                                             std::int32_t catchAll) noexcept {
  // With codes {3, 5} and catchAll 9, errorId 5 gives 5 and errorId 4 gives 9; an empty list gives
  // catchAll.
  for (const std::int32_t code : codes) {
    if (code == errorId) return code;
  }
  return catchAll;
}
