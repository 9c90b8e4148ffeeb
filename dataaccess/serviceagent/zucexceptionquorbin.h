#pragma once

#include "serviceagent/zucadminexception.h"

// The patient service's exception: raised for error ids 101 to 199.
// The code is one of EAdminException's values (199 catches every other id).
class SERVICEAGENT_API ZuCExceptionQuorbin : public ZuCAdminException {
 public:
  // The codes: the error ids 101 to 108, and eCodeOther for every other id.
  enum EAdminException : std::int32_t {
    eCode101 = 101,
    eCode102 = 102,
    eCode103 = 103,
    eCode104 = 104,
    eCode105 = 105,
    eCode106 = 106,
    eCode107 = 107,
    eCode108 = 108,
    eCodeOther = 199,
  };

  // The type record of ZuCExceptionQuorbin.
  static const CbRTTI RTTI;

  // An exception with `code` (and `extra`, or the wrapped `inner`), thrown at `file`:`line`.
  ZuCExceptionQuorbin(EAdminException code, const CStringT<wchar_t>& file, unsigned int line);
  ZuCExceptionQuorbin(EAdminException code, const CStringT<wchar_t>& file, unsigned int line, const CbException& inner);
  ZuCExceptionQuorbin(EAdminException code, unsigned int extra, const CStringT<wchar_t>& file, unsigned int line);
  // Copies the code, the extra value and CbException's fields.
  ZuCExceptionQuorbin(const ZuCExceptionQuorbin& other);
  ZuCExceptionQuorbin& operator=(const ZuCExceptionQuorbin& other);
  ~ZuCExceptionQuorbin() override;

  // The code for an error id: the id itself when listed, else eCodeOther.
  static EAdminException ErrorCodeAsEnum(int errorId);

  const CbRTTI& GetRTTI() const override;
  // The code.
  EAdminException GetCode() const noexcept { return _exception_code(); }

 protected:
  // The code, for the formatter.
  EAdminException _exception_code() const noexcept { return static_cast<EAdminException>(m_code); }

 private:
  // A new heap copy of the ZuCExceptionQuorbin whose IObject part is `source`.
  static IObject* CloneByFactory(const IObject& source);
};
