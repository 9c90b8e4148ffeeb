#pragma once

#include "base/cbexception.h"
#include "iobase/iobase_export.h"

// Thrown when a settings file cannot be read, parsed or written. Besides the
// place of the throw (CbException) it names the settings file, the line of the
// file at fault (0 when the fault concerns the file as a whole) and the reason,
// so that a person can find and fix the line.
class IOBASE_API ZuCParameterFileException : public CbException {
 public:
  // The type record of ZuCParameterFileException.
  static const CbRTTI RTTI;

  // `file`, `codeLine` and `function` are the place of the throw, as for CbException.
  ZuCParameterFileException(const char* file, unsigned int codeLine, const char* function, const CStringW& settingsPath,
                            unsigned int settingsLine, const CStringW& reason);
  // Copies the place, the settings file's path and line and the reason.
  ZuCParameterFileException(const ZuCParameterFileException& other);
  ZuCParameterFileException& operator=(const ZuCParameterFileException& other);
  ~ZuCParameterFileException() override;

  const CbRTTI& GetRTTI() const override;
  // CbException's description followed by GetDescription().
  CStringW dumpException() const override;

  // The settings file at fault, as it was given.
  const CStringW& GetSettingsPath() const noexcept { return m_settingsPath; }
  // 1-based line of the settings file; 0 when the fault is not about one line.
  unsigned int GetSettingsLine() const noexcept { return m_settingsLine; }
  // What is wrong, without the place: "unknown type 'unit32'".
  const CStringW& GetReason() const noexcept { return m_reason; }
  // The readable text for a person: "<path>: line 7: unknown type 'unit32'",
  // or "<path>: <reason>" when no line is at fault.
  CStringW GetDescription() const;

  // A new heap copy of the ZuCParameterFileException whose IObject part is `source`.
  static IObject* CloneByFactory(const IObject& source);

 private:
  CStringW m_settingsPath;
  unsigned int m_settingsLine;
  CStringW m_reason;
};
