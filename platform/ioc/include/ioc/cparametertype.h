#pragma once

#include <typeinfo>

#include "base/cbreferencecounter.h"

namespace Workflow {
class ICommandProcessor;
}  // namespace Workflow

namespace IOC {

// The name under which a bean wrapper lists a parameter of type T
// (IBeanWrapper::GetMethodParameterTypes). The container keeps it beside each
// argument of a definition and creates an object only when the names match
// what the class's wrapper lists. A type without a specialisation goes by its
// type_info name, which no wrapper lists; a library that lists a type of its
// own specialises this beside the type.
template <class T>
struct SParameterType {
  // The type_info name of T.
  static const char* Name() noexcept { return typeid(T).name(); }
};

template <>
// A wide text argument, as the wrappers list it.
struct SParameterType<wchar_t*> {
  // "TCHAR *".
  static const char* Name() noexcept { return "TCHAR *"; }
};

template <>
// The command processor pointer, as the agents' wrappers list it.
struct SParameterType<CbReferencePtr<Workflow::ICommandProcessor>> {
  // "Workflow::ICommandProcessorPointer".
  static const char* Name() noexcept { return "Workflow::ICommandProcessorPointer"; }
};

}  // namespace IOC
