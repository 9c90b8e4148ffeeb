#pragma once

#include "serviceagent/zucadminexception.h"

// The server's exception: raised for error ids below 100.
// The code is one of EAdminException's values (99 catches every other id).
class SERVICEAGENT_API ZuCExceptionTalvorServer : public ZuCAdminException {
 public:
  // The codes: the error ids 1 to 6, and eCodeOther for every other id below 100.
  enum EAdminException : std::int32_t {
    eCode1 = 1,
    eCode2 = 2,
    eCode3 = 3,
    eCode4 = 4,
    eCode5 = 5,
    eCode6 = 6,
    eCodeOther = 99,
  };

  // The type record of ZuCExceptionTalvorServer.
  static const CbRTTI RTTI;

  // An exception with `code` (and `extra`, or the wrapped `inner`), thrown at `file`:`line`.
  ZuCExceptionTalvorServer(EAdminException code, const CStringT<wchar_t>& file, unsigned int line);
  ZuCExceptionTalvorServer(EAdminException code, const CStringT<wchar_t>& file, unsigned int line,
                           const CbException& inner);
  ZuCExceptionTalvorServer(EAdminException code, unsigned int extra, const CStringT<wchar_t>& file, unsigned int line);
  // Copies the code, the extra value and CbException's fields.
  ZuCExceptionTalvorServer(const ZuCExceptionTalvorServer& other);
  ZuCExceptionTalvorServer& operator=(const ZuCExceptionTalvorServer& other);
  ~ZuCExceptionTalvorServer() override;

  // The code for an error id: the id itself when listed, else eCodeOther.
  static EAdminException ErrorCodeAsEnum(int errorId);

  const CbRTTI& GetRTTI() const override;
  // The code.
  EAdminException GetCode() const noexcept { return _exception_code(); }

 protected:
  // The code, for the formatter.
  EAdminException _exception_code() const noexcept { return static_cast<EAdminException>(m_code); }

 private:
  // A new heap copy of the ZuCExceptionTalvorServer whose IObject part is `source`.
  static IObject* CloneByFactory(const IObject& source);
};
