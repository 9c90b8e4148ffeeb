#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/cbexception.h"
#include "serviceagent/serviceagent_export.h"

// What the two error exceptions of the library share: an error code and an
// extra value that qualifies it, behind the fields of CbException.
class SERVICEAGENT_API ZuCAdminException : public CbException {
 public:
  // Copies the code, the extra value and CbException's fields.
  ZuCAdminException(const ZuCAdminException& other);
  ZuCAdminException& operator=(const ZuCAdminException& other);
  ~ZuCAdminException() override;

  // The class name text of GetRTTI()'s record.
  const wchar_t* GetClassNameW() const;
  // True when GetRTTI() is that very record.
  bool Is(const CbRTTI& type) const;
  // True when GetRTTI() is the record or derives from it.
  bool IsKindOf(const CbRTTI& type) const;
  // The extra value that qualifies the code; 0 when none was given.
  std::uint32_t GetExtraValue() const noexcept { return m_extraValue; }

 protected:
  // An exception of type `type` with `code` (and `extra`, or the wrapped `inner`), thrown at `file`:`line`.
  ZuCAdminException(std::int32_t code, std::uint32_t extra, const CStringW& file, unsigned int line,
                    const CbRTTI& type);
  ZuCAdminException(std::int32_t code, const CStringW& file, unsigned int line, const CbException& inner,
                    const CbRTTI& type);

  // `errorId` when it is one of `codes`, else `catchAll`.
  static std::int32_t MapErrorCode(int errorId, std::initializer_list<std::int32_t> codes,
                                   std::int32_t catchAll) noexcept;

  std::int32_t m_code;         // the error code, one of the derived class's EAdminException values
  std::uint32_t m_extraValue;  // qualifies the code; 0 when none was given
};
