/*
 * Writes the host's report to standard output. Section, Field and Exception all end in Line, which
 * alone takes the lock, so lines of other threads can fall between the fields of one exception.
 */
#include "report.h"

#include <cstdio>
#include <mutex>

#include "base/cbsingleton.h"
#include "hosttext.h"
#include "resbase/zucexceptionformattercommon.h"

namespace Report {

namespace {

constexpr std::size_t kLabelWidth = 16;

std::mutex& OutputLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void Line(const CStringW& text) {
  std::string utf8 = HostText::Narrow(text);
  utf8 += '\n';
  // The text is converted before the lock is taken, which then covers just the write and the
  // flush.
  const std::lock_guard<std::mutex> guard(OutputLock());
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

void Section(const CStringW& title) { Line(CStringW(L"== ") + title); }

void Field(const CStringW& label, const CStringW& value) {
  CStringW text(L"  ");
  text += label;
  // Pads the label to 16 characters: "library" gets nine spaces, then the separating one. A longer
  // label is not cut; its value just starts further right.
  for (std::size_t width = label.GetLength(); width < kLabelWidth; ++width) text += L' ';
  text += L' ';
  text += value;
  Line(text);
}

void Exception(const IException& exception) {
  // Dispatches by the exception's type record, so it needs no type information
  // of the service agent library's exception classes: the host does not link it.
  ZuSExceptionInfo info;
  // The result only selects the wording of the last field; `info` is printed either way.
  const bool byFormatter = CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().Format(exception, info);
  CStringW where = info.m_className.IsEmpty() ? CStringW(L"(no type record)") : info.m_className;
  where += L", thrown at ";
  where += HostText::BaseName(info.m_fileName);
  where += L":";
  where += HostText::Number(info.m_line);
  Field(L"exception", where);
  Field(L"message", info.m_message);
  Field(L"info value", HostText::Number(info.m_infoValue));
  Field(L"error code", info.m_errorCode);
  Field(L"formatted by", byFormatter ? CStringW(L"the class's formatter") : CStringW(L"the generic fallback"));
}

}  // namespace Report
