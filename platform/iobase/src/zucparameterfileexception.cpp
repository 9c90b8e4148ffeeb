/*
 * Carries a settings file fault from the throw to the person who reads it. The place of the throw
 * goes to the base class; path, line and reason are kept here and joined into text on request,
 * with dumpException() putting the base class text in front.
 */
#include "iobase/zucparameterfileexception.h"

#include <string>

const CbRTTI ZuCParameterFileException::RTTI(L"ZuCParameterFileException", &CbException::RTTI, nullptr,
                                             &ZuCParameterFileException::CloneByFactory);

ZuCParameterFileException::ZuCParameterFileException(const char* file, unsigned int codeLine, const char* function,
                                                     const CStringW& settingsPath, unsigned int settingsLine,
                                                     const CStringW& reason)
    : CbException(file, codeLine, function),
      m_settingsPath(settingsPath),
      m_settingsLine(settingsLine),
      m_reason(reason) {}

ZuCParameterFileException::ZuCParameterFileException(const ZuCParameterFileException& other) = default;
ZuCParameterFileException& ZuCParameterFileException::operator=(const ZuCParameterFileException& other) = default;
ZuCParameterFileException::~ZuCParameterFileException() = default;

const CbRTTI& ZuCParameterFileException::GetRTTI() const { return RTTI; }

CStringW ZuCParameterFileException::dumpException() const {
  CStringW text = CbException::dumpException();
  text += L": ";
  text += GetDescription();
  return text;
}

CStringW ZuCParameterFileException::GetDescription() const {
  CStringW text = m_settingsPath;
  text += L": ";
  if (m_settingsLine != 0) {
    text += L"line ";
    text += std::to_wstring(m_settingsLine).c_str();
    text += L": ";
  }
  text += m_reason;
  return text;
}

// The reference cast throws std::bad_cast when `source` is another kind of object. The caller owns
// the returned copy.
IObject* ZuCParameterFileException::CloneByFactory(const IObject& source) {
  return static_cast<IObject*>(new ZuCParameterFileException(dynamic_cast<const ZuCParameterFileException&>(source)));
}
