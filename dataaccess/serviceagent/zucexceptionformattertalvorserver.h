#pragma once

#include "serviceagent/zucadminexceptionformatter.h"
#include "serviceagent/zucexceptiontalvorserver.h"

// Formats a ZuCExceptionTalvorServer for the common formatter. One instance is registered at load.
class SERVICEAGENT_API ZuCExceptionFormatterTalvorServer : public ZuCAdminExceptionFormatter {
 public:
  ZuCExceptionFormatterTalvorServer();
  ZuCExceptionFormatterTalvorServer(const ZuCExceptionFormatterTalvorServer& other);
  ZuCExceptionFormatterTalvorServer& operator=(const ZuCExceptionFormatterTalvorServer& other);
  ~ZuCExceptionFormatterTalvorServer() override;

  // False, with `info` untouched, for an exception of another class; see
  // ZuCAdminExceptionFormatter::FormatAdmin for the rest.
  bool Format(const IException& exception, ZuSExceptionInfo& info) const override;

 private:
  static const ZuSExceptionEnumMapping<ZuCExceptionTalvorServer::EAdminException> ms_Mapping[7];
};
