/*
 * Builds texts for admin exceptions: a resource pattern with a fixed insert, a composed code for
 * catch-all errors, and a fallback that fills the info record and lets no exception out.
 */
#include "serviceagent/zucadminexceptionformatter.h"

#include "base/cbsingleton.h"
#include "resbase/zuformatmessagetext.h"

namespace {

constexpr unsigned int kFallbackMessageId = 1061;

}  // namespace

ZuCAdminExceptionFormatter::ZuCAdminExceptionFormatter() = default;
ZuCAdminExceptionFormatter::ZuCAdminExceptionFormatter(const ZuCAdminExceptionFormatter& other) = default;
ZuCAdminExceptionFormatter& ZuCAdminExceptionFormatter::operator=(const ZuCAdminExceptionFormatter& other) = default;
ZuCAdminExceptionFormatter::~ZuCAdminExceptionFormatter() = default;

CStringW ZuCAdminExceptionFormatter::FormatResourceText(const CStringW& pattern) {
  return ZuFormatMessageText(pattern, CStringW(L"0.0.0.0"));
}

CStringW ZuCAdminExceptionFormatter::CatchAllErrorCode(const IException& exception, unsigned int extra) const {
  // When GetErrorCode yields the text 7 and extra is 42, the result is "10.7 - 42".
  CStringW text(L"10.");
  text += GetErrorCode(exception);
  text += L" - ";
  text += std::to_wstring(extra).c_str();
  return text;
}

void ZuCAdminExceptionFormatter::FormatFallback(const IException& exception, ZuSExceptionInfo& info) const noexcept {
  try {
    CStringW message;
    const unsigned int id = kFallbackMessageId;
    // A failed lookup keeps the message already in info; if the lookup throws, m_infoValue stays
    // unchanged too and the base Format is skipped.
    if (CbSingleton<ZuCResManager>::GetInstance().GetString(id, message)) info.m_message = message;
    info.m_infoValue = 1;
    (void)ZuCExceptionFormatterBase::Format(exception, info);
  } catch (...) {
  }
}
