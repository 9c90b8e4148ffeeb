#pragma once

#include <memory>

#include "base/cbsingleton.h"
#include "base/cstringt.h"
#include "resbase/resbase_export.h"

// The string resources: texts by number. Every id has a built-in English text
// or none; SetString overrides a text (a translation, a host's own wording).
// The message texts take one argument, the server address, at their "%s"
// (see ZuFormatMessageText).
//
// Threads: every operation may be called from any thread.
class RESBASE_API ZuCResManager {
 public:
  // The ids with built-in texts.
  enum EStringId : unsigned int {
    eIdFormattingFailed = 1061,     // no argument
    eIdServerFailed = 4246,         // the server was not reached or reported an error
    eIdPatientServiceError = 4247,  // an unexpected error of the patient service
    eIdPatientServiceBusy = 4248,
    eIdPatientNotFound = 4262,
    eIdPatientLocked = 4263,
    eIdInvalidQuery = 4264,
    eIdAccessDenied = 4265,
    eIdDatabaseUnavailable = 4266,
    eIdTimeout = 4267,
  };

  // The process-wide object is CbSingleton<ZuCResManager>::GetInstance();
  // plain objects serve tests.
  ZuCResManager();
  ~ZuCResManager();
  ZuCResManager(const ZuCResManager&) = delete;
  ZuCResManager& operator=(const ZuCResManager&) = delete;

  // The text of `id`: its override, else its built-in text. False, with `text`
  // untouched, when it has neither.
  bool GetString(const unsigned int& id, CStringT<wchar_t>& text) const;

  // Overrides the text of `id` (or gives one to an id without a built-in text).
  void SetString(unsigned int id, const CStringW& text);

  // Drops the override of `id`; its built-in text, if any, applies again.
  void ResetString(unsigned int id);

 private:
  struct SState;
  std::unique_ptr<SState> m_state;
};

template <>
// The process-wide resource manager; it lives in the resources library.
RESBASE_API ZuCResManager& CbSingleton<ZuCResManager>::GetInstance();
