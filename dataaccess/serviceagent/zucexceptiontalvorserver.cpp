/*
 * Builds ZuCExceptionTalvorServer on ZuCAdminException, handing the base this class's type record
 * with the code. ErrorCodeAsEnum maps a raw error id to a code before construction.
 */
#include "serviceagent/zucexceptiontalvorserver.h"

ZuCExceptionTalvorServer::ZuCExceptionTalvorServer(EAdminException code, const CStringT<wchar_t>& file,
                                                   unsigned int line)
    : ZuCAdminException(code, 0, file, line, RTTI) {}

ZuCExceptionTalvorServer::ZuCExceptionTalvorServer(EAdminException code, const CStringT<wchar_t>& file,
                                                   unsigned int line, const CbException& inner)
    : ZuCAdminException(code, file, line, inner, RTTI) {}

// The formatter reads the extra value for eCodeOther alone; an exception made without one carries
// 0, so its catch-all error code ends in " - 0".
ZuCExceptionTalvorServer::ZuCExceptionTalvorServer(EAdminException code, unsigned int extra,
                                                   const CStringT<wchar_t>& file, unsigned int line)
    : ZuCAdminException(code, extra, file, line, RTTI) {}

ZuCExceptionTalvorServer::ZuCExceptionTalvorServer(const ZuCExceptionTalvorServer& other) = default;
ZuCExceptionTalvorServer& ZuCExceptionTalvorServer::operator=(const ZuCExceptionTalvorServer& other) = default;
ZuCExceptionTalvorServer::~ZuCExceptionTalvorServer() = default;

ZuCExceptionTalvorServer::EAdminException ZuCExceptionTalvorServer::ErrorCodeAsEnum(int errorId) {
  // Listed ids map to themselves, so 3 gives eCode3; 0, -5 and 42 give eCodeOther, 99. A new
  // enumerator must join this list too.
  return static_cast<EAdminException>(MapErrorCode(errorId, {1, 2, 3, 4, 5, 6}, eCodeOther));
}

const CbRTTI& ZuCExceptionTalvorServer::GetRTTI() const { return RTTI; }

IObject* ZuCExceptionTalvorServer::CloneByFactory(const IObject& source) {
  // The reference cast throws std::bad_cast when the source is of another class.
  return static_cast<IObject*>(new ZuCExceptionTalvorServer(dynamic_cast<const ZuCExceptionTalvorServer&>(source)));
}
