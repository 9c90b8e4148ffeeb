#pragma once

#include <cstddef>

#include "base/cbexception.h"
#include "base/cstringt.h"
#include "base/iexception.h"
#include "resbase/resbase_export.h"
#include "resbase/zuiexceptionformatter.h"
#include "resbase/zusexceptioninfo.h"

// The base of the exception formatters: completes a record from the exception
// itself and offers the lookups that formatters build their records from.
//
// Lifetime: the destructor takes this formatter out of the common formatter
// (every registration that points at it), so that a library unloaded with a
// formatter registered leaves nothing dangling. A formatter that may be in use
// on another thread while it is destroyed should unregister itself first, in
// its own destructor: UnregisterFormatter waits for calls in flight.
// Copies are separate formatters; copying or assigning moves no registration.
class RESBASE_API ZuCExceptionFormatterBase : public ZuIExceptionFormatter {
 public:
  // A row of a formatter's table: the code of the exception class, the string
  // resource of its message, a field not read (0), and the record's info value.
  template <class E>
  struct ZuSExceptionEnumMapping {
    E m_code;                  // the code of the exception class
    unsigned int m_messageId;  // the string resource of the message
    int m_reserved;            // not read (0)
    int m_infoValue;           // the record's info value
  };

  // The line that GetCurrentEntry's exception carries.
  static constexpr unsigned int kGetCurrentEntryLine = 125;

  ZuCExceptionFormatterBase();
  // A separate formatter; no registration is copied or moved.
  ZuCExceptionFormatterBase(const ZuCExceptionFormatterBase& other);
  ZuCExceptionFormatterBase& operator=(const ZuCExceptionFormatterBase& other);
  ~ZuCExceptionFormatterBase() override;

  // Writes the record's base fields (see ZuSExceptionInfo) and returns true;
  // message, info value and error code stay as they are. Derived formatters
  // end their Format with ZuCExceptionFormatterBase::Format(exception, info).
  bool Format(const IException& exception, ZuSExceptionInfo& info) const override;

 protected:
  // The decimal number base + code: (100000, 103) gives "100103".
  CStringW GetUniqueErrorCode(int base, int code) const;

  // The text of string resource `id` (ZuCResManager). Throws CbException when it has none.
  CStringW LookupErrorString(unsigned int id) const;

  // The throw's file name without folders and its line: "cserviceagenttalvorserver.h:107".
  CStringW GetErrorCode(const IException& exception) const;

  // The first row of `table` whose code is `code`. When there is none, throws
  // CbException from this header's path, line kGetCurrentEntryLine and the
  // function text "ZuCExceptionFormatterBase::GetCurrentEntry".
  template <class E>
  static const ZuSExceptionEnumMapping<E>& GetCurrentEntry(const ZuSExceptionEnumMapping<E>* table, std::size_t rows,
                                                           E code) {
    for (std::size_t row = 0; row < rows; ++row) {
      if (table[row].m_code == code) return table[row];
    }
    throw CbException(__FILE__, kGetCurrentEntryLine, "ZuCExceptionFormatterBase::GetCurrentEntry");
  }

  template <class E, std::size_t N>
  // GetCurrentEntry() over a whole table.
  static const ZuSExceptionEnumMapping<E>& GetCurrentEntry(const ZuSExceptionEnumMapping<E> (&table)[N], E code) {
    return GetCurrentEntry(table, N, code);
  }
};
