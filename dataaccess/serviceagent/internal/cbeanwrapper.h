#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "ioc/ibeanwrapper.h"
#include "serviceagent/internal/cproxydecorator.h"
#include "workflow/icommandprocessor.h"

namespace ServiceAgent {

// The reflection wrapper through which the container creates an agent and
// calls its methods by name. Holds no state; any number may exist and be used
// from any thread.
//
// Each agent's wrapper source derives its own X_Wrapper from this template in
// its unnamed namespace. TRow carries kClassName, kFile (the wrapper's source
// as the build records it), kCreateLine and kCreateFunction.
//
// An argument vector holding fewer elements than the count it comes with, or a
// null element, is a mismatch: nothing is read past the vector's end.
template <class TAgent, class TProxy, class TException, class TRow>
class CBeanWrapper : public IOC::IBeanWrapper {
 public:
  static constexpr std::uint64_t kMethodCount = 4;

  const char* GetClassName() const override { return TRow::kClassName; }

  // Empty for another class or argument count; throws TException when the
  // command processor pointer is empty. The handle is released on every path.
  CbReferencePtr<IReferenceCounted> ExecCreateMethod(const char* className, std::uint64_t argumentCount,
                                                     const std::vector<void*>& arguments,
                                                     IOC::ContainerHandle containerHandle, const char* objectName,
                                                     IOC::HeldObjects& heldObjects) override {
    const IOC::ContainerHandle handle = std::move(containerHandle);
    if (!Matches(className, argumentCount, TRow::kClassName, 1, arguments)) return {};
    const Workflow::ICommandProcessorPointer commandProcessor =
        *static_cast<const Workflow::ICommandProcessorPointer*>(arguments[0]);
    if (!commandProcessor) throw TException(TRow::kFile, TRow::kCreateFunction, TRow::kCreateLine);
    return ShareDecorator(MakeDecorator<TProxy>(MakeAgent<TAgent>(commandProcessor), handle, objectName, heldObjects));
  }

  // Calls SetCallbackFunction, Receive or Send on the agent the decorator owns.
  // False when name and count match none; std::bad_cast when `object` is not
  // this agent's decorator.
  bool ExecMethod(IReferenceCounted* object, const char* methodName, std::uint64_t argumentCount,
                  const std::vector<void*>& arguments) override {
    const bool setCallback = Matches(methodName, argumentCount, "SetCallbackFunction", 1, arguments);
    const bool receive = !setCallback && Matches(methodName, argumentCount, "Receive", 2, arguments);
    const bool send = !setCallback && !receive && Matches(methodName, argumentCount, "Send", 2, arguments);
    if (!setCallback && !receive && !send) return false;
    if (!object) throw std::bad_cast();
    TAgent& agent = dynamic_cast<TProxy&>(*object).GetAgent();
    if (setCallback) {
      agent.SetCallbackFunction(*static_cast<const IServiceAgentProxy::CallbackFunction*>(arguments[0]));
    } else {
      const TCHAR* first = *static_cast<TCHAR* const*>(arguments[0]);
      const TCHAR* second = *static_cast<TCHAR* const*>(arguments[1]);
      if (receive) {
        agent.Receive(first, second);
      } else {
        agent.Send(first, second);
      }
    }
    return true;
  }

  std::uint64_t GetMethods(std::uint64_t count, IOC::SMethodInfo* rows) override { return WriteMethods(count, rows); }

  bool GetMethodParameterTypes(const char* methodName, std::uint64_t argumentCount,
                               std::vector<std::string>& typeNames) override {
    if (SameName(methodName, TRow::kClassName) && argumentCount == 1) {
      typeNames.emplace_back("Workflow::ICommandProcessorPointer");
    } else if (SameName(methodName, "SetCallbackFunction") && argumentCount == 1) {
      typeNames.emplace_back("IServiceAgentProxy::CallbackFunction");
    } else if ((SameName(methodName, "Receive") || SameName(methodName, "Send")) && argumentCount == 2) {
      typeNames.emplace_back("TCHAR *");
      typeNames.emplace_back("TCHAR *");
    } else {
      return false;
    }
    return true;
  }

  // Writes the first min(count, 4) rows of the method table; with null rows
  // writes nothing and returns 4. Bytes behind a name's NUL are left alone.
  static std::uint64_t WriteMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    if (!rows) return kMethodCount;
    const struct {
      const char* m_name;
      std::uint64_t m_argumentCount;
    } table[kMethodCount] = {{TRow::kClassName, 1}, {"SetCallbackFunction", 1}, {"Receive", 2}, {"Send", 2}};
    const std::uint64_t written = count < kMethodCount ? count : kMethodCount;
    for (std::uint64_t i = 0; i < written; ++i) {
      const std::size_t length = ::strnlen(table[i].m_name, sizeof(rows[i].m_name) - 1);
      std::memcpy(rows[i].m_name, table[i].m_name, length);
      rows[i].m_name[length] = '\0';
      rows[i].m_argumentCount = table[i].m_argumentCount;
    }
    return written;
  }

 private:
  static bool SameName(const char* name, const char* expected) { return name && std::strcmp(name, expected) == 0; }

  static bool Matches(const char* name, std::uint64_t argumentCount, const char* expected, std::uint64_t expectedCount,
                      const std::vector<void*>& arguments) {
    if (!SameName(name, expected) || argumentCount != expectedCount || arguments.size() < expectedCount) return false;
    for (std::uint64_t i = 0; i < expectedCount; ++i) {
      if (!arguments[i]) return false;
    }
    return true;
  }
};

}  // namespace ServiceAgent
