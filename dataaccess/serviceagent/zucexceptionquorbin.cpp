/*
 * Builds ZuCExceptionQuorbin on ZuCAdminException, handing the base this class's type record with
 * the code. ErrorCodeAsEnum maps a raw error id to a code before construction.
 */
#include "serviceagent/zucexceptionquorbin.h"

ZuCExceptionQuorbin::ZuCExceptionQuorbin(EAdminException code, const CStringT<wchar_t>& file, unsigned int line)
    : ZuCAdminException(code, 0, file, line, RTTI) {}

ZuCExceptionQuorbin::ZuCExceptionQuorbin(EAdminException code, const CStringT<wchar_t>& file, unsigned int line,
                                         const CbException& inner)
    : ZuCAdminException(code, file, line, inner, RTTI) {}

ZuCExceptionQuorbin::ZuCExceptionQuorbin(EAdminException code, unsigned int extra, const CStringT<wchar_t>& file,
                                         unsigned int line)
    : ZuCAdminException(code, extra, file, line, RTTI) {}

ZuCExceptionQuorbin::ZuCExceptionQuorbin(const ZuCExceptionQuorbin& other) = default;
ZuCExceptionQuorbin& ZuCExceptionQuorbin::operator=(const ZuCExceptionQuorbin& other) = default;
ZuCExceptionQuorbin::~ZuCExceptionQuorbin() = default;

ZuCExceptionQuorbin::EAdminException ZuCExceptionQuorbin::ErrorCodeAsEnum(int errorId) {
  // The ids are listed by hand, so a new enumerator must join the list or its id keeps turning
  // into eCodeOther. Id 105 gives eCode105; id 150 gives eCodeOther, 199.
  return static_cast<EAdminException>(MapErrorCode(errorId, {101, 102, 103, 104, 105, 106, 107, 108}, eCodeOther));
}

const CbRTTI& ZuCExceptionQuorbin::GetRTTI() const { return RTTI; }

IObject* ZuCExceptionQuorbin::CloneByFactory(const IObject& source) {
  // The cast is to a reference, so a source of another class throws std::bad_cast instead of
  // yielding null.
  return static_cast<IObject*>(new ZuCExceptionQuorbin(dynamic_cast<const ZuCExceptionQuorbin&>(source)));
}
