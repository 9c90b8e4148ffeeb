/*
 * Supplies the class and the message table with which the inherited FormatAdmin formats a
 * ZuCExceptionTalvorServer. Format passes both on, and the destructor takes the formatter out of
 * the common one.
 */
#include "serviceagent/zucexceptionformattertalvorserver.h"

#include "base/cbsingleton.h"
#include "resbase/zucexceptionformattercommon.h"

// The seven codes share message 4246, so what tells them apart is the error code FormatAdmin
// derives from the enumerator. The rows are still needed one by one, because a code without a row
// gets the fallback message.
const ZuCExceptionFormatterBase::ZuSExceptionEnumMapping<ZuCExceptionTalvorServer::EAdminException>
    ZuCExceptionFormatterTalvorServer::ms_Mapping[7] = {
        {ZuCExceptionTalvorServer::eCode1, 4246, 0, 1},     {ZuCExceptionTalvorServer::eCode2, 4246, 0, 1},
        {ZuCExceptionTalvorServer::eCode3, 4246, 0, 1},     {ZuCExceptionTalvorServer::eCode4, 4246, 0, 1},
        {ZuCExceptionTalvorServer::eCode5, 4246, 0, 1},     {ZuCExceptionTalvorServer::eCode6, 4246, 0, 1},
        {ZuCExceptionTalvorServer::eCodeOther, 4246, 0, 1},
};

ZuCExceptionFormatterTalvorServer::ZuCExceptionFormatterTalvorServer() = default;
ZuCExceptionFormatterTalvorServer::ZuCExceptionFormatterTalvorServer(const ZuCExceptionFormatterTalvorServer& other) =
    default;
ZuCExceptionFormatterTalvorServer& ZuCExceptionFormatterTalvorServer::operator=(
    const ZuCExceptionFormatterTalvorServer& other) = default;
// Leaves the common formatter before anything of it is destroyed, so that no
// thread can reach it half-destroyed.
ZuCExceptionFormatterTalvorServer::~ZuCExceptionFormatterTalvorServer() {
  CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(this);
}

bool ZuCExceptionFormatterTalvorServer::Format(const IException& exception, ZuSExceptionInfo& info) const {
  // The class argument makes FormatAdmin refuse other exceptions before it touches `info`; N is
  // deduced as 7 from the table.
  return FormatAdmin<ZuCExceptionTalvorServer>(exception, info, ms_Mapping);
}
