#pragma once

#include "serviceagent/zucadminexceptionformatter.h"
#include "serviceagent/zucexceptionquorbin.h"

// Formats a ZuCExceptionQuorbin for the common formatter. One instance is registered at load.
class SERVICEAGENT_API ZuCExceptionFormatterQuorbin : public ZuCAdminExceptionFormatter {
 public:
  ZuCExceptionFormatterQuorbin();
  ZuCExceptionFormatterQuorbin(const ZuCExceptionFormatterQuorbin& other);
  ZuCExceptionFormatterQuorbin& operator=(const ZuCExceptionFormatterQuorbin& other);
  ~ZuCExceptionFormatterQuorbin() override;

  // False, with `info` untouched, for an exception of another class; see
  // ZuCAdminExceptionFormatter::FormatAdmin for the rest.
  bool Format(const IException& exception, ZuSExceptionInfo& info) const override;

 private:
  static const ZuSExceptionEnumMapping<ZuCExceptionQuorbin::EAdminException> ms_Mapping[9];
};
