#pragma once

#include <cstddef>
#include <string>

#include "resbase/zucexceptionformatterbase.h"
#include "resbase/zucresmanager.h"
#include "serviceagent/serviceagent_export.h"

// The formatting both error exceptions of the library share: the code picks a
// row of the formatter's table, whose message resource becomes the message and
// whose info value is copied; the catch-all code shows the extra value too.
class SERVICEAGENT_API ZuCAdminExceptionFormatter : public ZuCExceptionFormatterBase {
 public:
  ZuCAdminExceptionFormatter();
  ZuCAdminExceptionFormatter(const ZuCAdminExceptionFormatter& other);
  ZuCAdminExceptionFormatter& operator=(const ZuCAdminExceptionFormatter& other);
  ~ZuCAdminExceptionFormatter() override;

 protected:
  // Formats an exception of class X with the table `mapping`. False, with
  // `info` untouched, when the exception is no X; false with the fallback
  // message (resource 1061) when the code has no row or a lookup fails.
  template <class X, std::size_t N>
  bool FormatAdmin(const IException& exception, ZuSExceptionInfo& info,
                   const ZuSExceptionEnumMapping<typename X::EAdminException> (&mapping)[N]) const {
    const X* admin = dynamic_cast<const X*>(&exception);
    if (!admin) return false;
    try {
      const typename X::EAdminException code = admin->GetCode();
      info.m_errorCode = GetUniqueErrorCode(100000, code);
      const auto& row = GetCurrentEntry(mapping, N, code);
      info.m_message = FormatResourceText(LookupErrorString(row.m_messageId));
      info.m_infoValue = row.m_infoValue;
      if (code == X::eCodeOther) info.m_errorCode = CatchAllErrorCode(exception, admin->GetExtraValue());
      return ZuCExceptionFormatterBase::Format(exception, info);
    } catch (...) {
      FormatFallback(exception, info);
      return false;
    }
  }

 private:
  // The message resource used as a format text with the one argument "0.0.0.0".
  static CStringW FormatResourceText(const CStringW& pattern);
  // "10.<GetErrorCode(exception)> - <extra>".
  CStringW CatchAllErrorCode(const IException& exception, unsigned int extra) const;
  // Message 1061, info value 1, then the base's completion; lets nothing out.
  void FormatFallback(const IException& exception, ZuSExceptionInfo& info) const noexcept;
};
