#pragma once

#include <memory>

#include "base/cbrtti.h"
#include "base/cbsingleton.h"
#include "base/iexception.h"
#include "resbase/resbase_export.h"
#include "resbase/zuiexceptionformatter.h"
#include "resbase/zusexceptioninfo.h"

// Formats any exception through the formatter registered for its class.
//
// Dispatch: the exception's type record (its IObject's GetRTTI()) is looked up,
// then its base records one by one (CbRTTI::GetBase()); the first formatter
// found that returns true ends the search. When none does, or the exception
// is no IObject, the record is completed generically (see ZuSExceptionInfo)
// and Format returns false.
//
// Registrations do not own the formatters: a formatter stays valid while it is
// registered (ZuCExceptionFormatterBase unregisters itself when destroyed).
//
// Threads: every operation may be called from any thread. Format calls run
// side by side; registration waits for the Format calls in flight, so once
// UnregisterFormatter returns no thread is still inside that formatter. A
// formatter may call Format again from its own Format (for an inner
// exception) but must not register or unregister from there.
class RESBASE_API ZuCExceptionFormatterCommon {
 public:
  // The process-wide object is CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
  // plain objects serve tests.
  ZuCExceptionFormatterCommon();
  ~ZuCExceptionFormatterCommon();
  ZuCExceptionFormatterCommon(const ZuCExceptionFormatterCommon&) = delete;
  ZuCExceptionFormatterCommon& operator=(const ZuCExceptionFormatterCommon&) = delete;

  // Registers `formatter` for exceptions whose type record is `type` (records
  // are compared by identity), replacing an earlier registration for `type`.
  // A null formatter removes the registration for `type`.
  void RegisterFormatter(const CbRTTI& type, const ZuIExceptionFormatter* formatter);

  // Removes every registration that points at `formatter`.
  void UnregisterFormatter(const ZuIExceptionFormatter* formatter);

  // Fills `info` for `exception` as described above. True when a registered
  // formatter took it; false after generic formatting. Never throws: a
  // formatter that throws counts as one that returned false.
  bool Format(const IException& exception, ZuSExceptionInfo& info) const;

  // The formatter registered for exactly `type`, or null.
  const ZuIExceptionFormatter* GetFormatterFor(const CbRTTI& type) const;

 private:
  struct SState;
  std::unique_ptr<SState> m_state;
};

template <>
// The process-wide common formatter; it lives in the resources library.
RESBASE_API ZuCExceptionFormatterCommon& CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
