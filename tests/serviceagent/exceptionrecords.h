#pragma once

#include <cstddef>

#include "base/cbdynamiclibrary.h"
#include "base/cbexception.h"
#include "base/cbrtti.h"
#include "base/cbsingleton.h"
#include "resbase/zucexceptionformattercommon.h"

// The two exception type records of a service agent library loaded by path,
// and what the common formatter holds for them: for tests that watch the
// library's load and unload from outside.
class CExceptionRecords {
 public:
  CExceptionRecords() = default;

  // Looks the records up among the library's exports (GCC's names, the same
  // on every toolchain of the tree). False when one is missing.
  bool Find(const CbDynamicLibrary& library) {
    for (std::size_t i = 0; i < 2; ++i) {
      m_records[i] = static_cast<const CbRTTI*>(library.GetSymbol(kSymbols[i]));
      if (!m_records[i]) return false;
    }
    return true;
  }

  // How many of the records are built. A record lives in static storage, which
  // is zero until the load constructs it; a destroyed record keeps its bytes,
  // so this does not fall at unload.
  int Built() const {
    int built = 0;
    for (const CbRTTI* record : m_records) {
      if (record && record->GetBase() == &CbException::RTTI) ++built;
    }
    return built;
  }

  // How many of the records have a formatter in the common formatter.
  int Formatters() const {
    int registered = 0;
    for (const CbRTTI* record : m_records) {
      if (record && CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().GetFormatterFor(*record)) ++registered;
    }
    return registered;
  }

 private:
  static constexpr const char* kSymbols[2] = {"_ZN19ZuCExceptionQuorbin4RTTIE", "_ZN24ZuCExceptionTalvorServer4RTTIE"};

  const CbRTTI* m_records[2] = {nullptr, nullptr};
};
