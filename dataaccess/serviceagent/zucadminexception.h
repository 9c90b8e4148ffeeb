#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/cbexception.h"
#include "serviceagent/serviceagent_export.h"

// What the two error exceptions of the library share: an error code and an
// extra value that qualifies it, behind the fields of CbException.
class SERVICEAGENT_API ZuCAdminException : public CbException {
 public:
  ZuCAdminException(const ZuCAdminException& other);
  ZuCAdminException& operator=(const ZuCAdminException& other);
  ~ZuCAdminException() override;

  // The class name text of GetRTTI()'s record.
  const wchar_t* GetClassNameW() const;
  // True when GetRTTI() is that very record.
  bool Is(const CbRTTI& type) const;
  // True when GetRTTI() is the record or derives from it.
  bool IsKindOf(const CbRTTI& type) const;
  std::uint32_t GetExtraValue() const noexcept { return m_extraValue; }

 protected:
  ZuCAdminException(std::int32_t code, std::uint32_t extra, const CStringW& file, unsigned int line,
                    const CbRTTI& type);
  ZuCAdminException(std::int32_t code, const CStringW& file, unsigned int line, const CbException& inner,
                    const CbRTTI& type);

  // `errorId` when it is one of `codes`, else `catchAll`.
  static std::int32_t MapErrorCode(int errorId, std::initializer_list<std::int32_t> codes,
                                   std::int32_t catchAll) noexcept;

  std::int32_t m_code;
  std::uint32_t m_extraValue;
};
