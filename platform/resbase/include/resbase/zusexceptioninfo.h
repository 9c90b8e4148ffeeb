#pragma once

#include "base/cstringt.h"

// What a host shows of an exception: the record that formatters fill.
//
// Who fills what:
// - The formatter registered for the exception's class writes m_message,
//   m_infoValue and m_errorCode.
// - ZuCExceptionFormatterBase::Format, which every formatter ends with, writes
//   the fields from m_className on, always, from the exception itself.
// - When no formatter takes the exception, ZuCExceptionFormatterCommon::Format
//   fills what is still empty: m_message with string resource 1061,
//   m_errorCode with ZuCExceptionFormatterBase::GetErrorCode's form, and
//   m_infoValue with kInfoValueError when it is 0; then the base fields.
struct ZuSExceptionInfo {
  // An error that the user should see; the value the formatters' tables use.
  static constexpr int kInfoValueError = 1;

  CStringW m_message;    // the text for the user
  int m_infoValue = 0;   // the kind of notice for the host's dialog; 0 until a formatter sets it
  CStringW m_errorCode;  // a short code the user can quote to support

  CStringW m_className;         // the exception's type record name (CbRTTI); empty when it has none
  CStringW m_fileName;          // source file of the throw, as the build recorded it
  unsigned int m_line = 0;      // source line of the throw
  CStringW m_functionName;      // function text of the throw; empty when none was given
  unsigned int m_threadId = 0;  // thread that built the exception
  CStringW m_details;           // dumpException(): place, function, thread and inner exceptions
};
