/*
 * Supplies the class and the message table with which the inherited FormatAdmin formats a
 * ZuCExceptionQuorbin. Format passes both on, and the destructor takes the formatter out of the
 * common one.
 */
#include "serviceagent/zucexceptionformatterquorbin.h"

#include "base/cbsingleton.h"
#include "resbase/zucexceptionformattercommon.h"

// FormatAdmin answers a code without a row with the fallback message, so a new enumerator needs a
// row here and a larger bound here and in the header. eCode102 leads to message 4262, while
// eCodeOther shares 4247 with eCode101.
const ZuCExceptionFormatterBase::ZuSExceptionEnumMapping<ZuCExceptionQuorbin::EAdminException>
    ZuCExceptionFormatterQuorbin::ms_Mapping[9] = {
        {ZuCExceptionQuorbin::eCode101, 4247, 0, 1},   {ZuCExceptionQuorbin::eCode102, 4262, 0, 1},
        {ZuCExceptionQuorbin::eCode103, 4263, 0, 1},   {ZuCExceptionQuorbin::eCode104, 4264, 0, 1},
        {ZuCExceptionQuorbin::eCode105, 4265, 0, 1},   {ZuCExceptionQuorbin::eCode106, 4266, 0, 1},
        {ZuCExceptionQuorbin::eCode107, 4267, 0, 1},   {ZuCExceptionQuorbin::eCode108, 4248, 0, 1},
        {ZuCExceptionQuorbin::eCodeOther, 4247, 0, 1},
};

ZuCExceptionFormatterQuorbin::ZuCExceptionFormatterQuorbin() = default;
ZuCExceptionFormatterQuorbin::ZuCExceptionFormatterQuorbin(const ZuCExceptionFormatterQuorbin& other) = default;
ZuCExceptionFormatterQuorbin& ZuCExceptionFormatterQuorbin::operator=(const ZuCExceptionFormatterQuorbin& other) =
    default;
// Leaves the common formatter before anything of it is destroyed, so that no
// thread can reach it half-destroyed.
ZuCExceptionFormatterQuorbin::~ZuCExceptionFormatterQuorbin() {
  CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(this);
}

bool ZuCExceptionFormatterQuorbin::Format(const IException& exception, ZuSExceptionInfo& info) const {
  // The template deduces N as 9 from the array's type, so the row count passed to the search
  // follows the table.
  return FormatAdmin<ZuCExceptionQuorbin>(exception, info, ms_Mapping);
}
