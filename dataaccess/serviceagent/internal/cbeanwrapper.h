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
// its unnamed namespace. TThrowSite carries the wrapper's identity and the
// site its create exception names: kClassName, kFile (the wrapper's source as
// the build records it), kCreateLine and kCreateFunction. The line is a fixed
// constant, never __LINE__: callers and stored error reports rely on its value,
// which must not move when the source does.
//
// An argument vector holding fewer elements than the count it comes with, or a
// null element, is a mismatch: nothing is read past the vector's end.
template <class TAgent, class TProxy, class TException, class TThrowSite>
class CBeanWrapper : public IOC::IBeanWrapper {
 public:
  // One method the wrapper offers: name, argument count and parameter type names.
  struct SMethod {
    const char* m_name;
    std::uint64_t m_argumentCount;
    const char* m_parameterTypes[2];
  };

  // The method table, in the order GetMethods writes it; matching, the
  // parameter types and the written rows all read it.
  static constexpr SMethod kMethods[] = {
      {TThrowSite::kClassName, 1, {"Workflow::ICommandProcessorPointer", nullptr}},
      {"SetCallbackFunction", 1, {"IServiceAgentProxy::CallbackFunction", nullptr}},
      {"Receive", 2, {"TCHAR *", "TCHAR *"}},
      {"Send", 2, {"TCHAR *", "TCHAR *"}},
  };
  static constexpr std::uint64_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

  const char* GetClassName() const override { return TThrowSite::kClassName; }

  // Empty for another class or argument count; throws TException when the
  // command processor pointer is empty. The handle is released on every path.
  CbReferencePtr<IReferenceCounted> ExecCreateMethod(const char* className, std::uint64_t argumentCount,
                                                     const std::vector<void*>& arguments,
                                                     IOC::ContainerHandle containerHandle, const char* objectName,
                                                     IOC::HeldObjects& heldObjects) override {
    const IOC::ContainerHandle handle = std::move(containerHandle);
    if (!Matches(kMethods[eConstructor], className, argumentCount, arguments)) return {};
    const Workflow::ICommandProcessorPointer commandProcessor =
        *static_cast<const Workflow::ICommandProcessorPointer*>(arguments[0]);
    if (!commandProcessor) throw TException(TThrowSite::kFile, TThrowSite::kCreateFunction, TThrowSite::kCreateLine);
    return ShareDecorator(MakeDecorator<TProxy>(MakeAgent<TAgent>(commandProcessor), handle, objectName, heldObjects));
  }

  // Calls SetCallbackFunction, Receive or Send on the agent the decorator owns.
  // False when name and count match none; std::bad_cast when `object` is not
  // this agent's decorator.
  bool ExecMethod(IReferenceCounted* object, const char* methodName, std::uint64_t argumentCount,
                  const std::vector<void*>& arguments) override {
    std::uint64_t method = eSetCallback;
    while (method < kMethodCount && !Matches(kMethods[method], methodName, argumentCount, arguments)) ++method;
    if (method == kMethodCount) return false;
    if (!object) throw std::bad_cast();
    TAgent& agent = dynamic_cast<TProxy&>(*object).GetAgent();
    if (method == eSetCallback) {
      agent.SetCallbackFunction(*static_cast<const IServiceAgentProxy::CallbackFunction*>(arguments[0]));
    } else {
      const TCHAR* first = *static_cast<TCHAR* const*>(arguments[0]);
      const TCHAR* second = *static_cast<TCHAR* const*>(arguments[1]);
      if (method == eReceive) {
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
    for (const SMethod& method : kMethods) {
      if (!SameName(methodName, method.m_name) || argumentCount != method.m_argumentCount) continue;
      for (std::uint64_t i = 0; i < method.m_argumentCount; ++i) typeNames.emplace_back(method.m_parameterTypes[i]);
      return true;
    }
    return false;
  }

  // Writes the first min(count, 4) rows of the method table; with null rows
  // writes nothing and returns 4. Bytes behind a name's NUL are left alone.
  static std::uint64_t WriteMethods(std::uint64_t count, IOC::SMethodInfo* rows) {
    if (!rows) return kMethodCount;
    const std::uint64_t written = count < kMethodCount ? count : kMethodCount;
    for (std::uint64_t i = 0; i < written; ++i) {
      const std::size_t length = ::strnlen(kMethods[i].m_name, sizeof(rows[i].m_name) - 1);
      std::memcpy(rows[i].m_name, kMethods[i].m_name, length);
      rows[i].m_name[length] = '\0';
      rows[i].m_argumentCount = kMethods[i].m_argumentCount;
    }
    return written;
  }

 private:
  // Rows of kMethods.
  enum EMethod : std::uint64_t { eConstructor, eSetCallback, eReceive, eSend };

  static bool SameName(const char* name, const char* expected) { return name && std::strcmp(name, expected) == 0; }

  static bool Matches(const SMethod& method, const char* name, std::uint64_t argumentCount,
                      const std::vector<void*>& arguments) {
    if (!SameName(name, method.m_name) || argumentCount != method.m_argumentCount ||
        arguments.size() < method.m_argumentCount) {
      return false;
    }
    for (std::uint64_t i = 0; i < method.m_argumentCount; ++i) {
      if (!arguments[i]) return false;
    }
    return true;
  }
};

}  // namespace ServiceAgent
