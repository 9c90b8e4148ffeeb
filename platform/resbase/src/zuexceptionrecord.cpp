/*
 * Turns an exception into library texts and numbers, either as a filled record or as a short code
 * naming its place.
 */
#include "zuexceptionrecord.h"

#include <string>
#include <string_view>

#include "base/cbrtti.h"

namespace ZuExceptionRecord {

void FillBaseFields(const IException& exception, ZuSExceptionInfo& info) {
  // An exception that is no IObject has no type record, so its class name stays empty.
  const auto* object = dynamic_cast<const IObject*>(&exception);
  info.m_className = object ? CStringW(object->GetRTTI().GetClassName()) : CStringW();
  info.m_fileName = CStringW(CStringA(exception.GetFilename()));
  info.m_line = exception.GetCodeLine();
  info.m_functionName = CStringW(CStringA(exception.GetFunctionName()));
  info.m_threadId = exception.GetThreadID();
  info.m_details = exception.dumpException();
}

CStringW ErrorCodeOf(const IException& exception) {
  // A string_view must not be built from a null pointer, so a null name becomes an empty one.
  std::string_view file = exception.GetFilename() ? exception.GetFilename() : "";
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  CStringW code{CStringA(std::string(file))};
  code += L":";
  code += std::to_wstring(exception.GetCodeLine()).c_str();
  return code;
}

}  // namespace ZuExceptionRecord
