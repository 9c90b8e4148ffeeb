/*
 * Supplies test doubles that fail or do nothing in a fixed way, and a template that wraps a
 * default-constructible class as a container bean. The two factories at the end each return a new
 * CTestWrapper bound to one class name, and its ExecCreateMethod builds the object when asked for
 * that name. The agent and the non-agent carry their own reference counter, so a CbReferencePtr
 * can own them.
 */
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/cbexception.h"
#include "ioc/ibeanwrapper.h"
#include "serviceagent/iserviceagentproxy.h"

// A counted object that is no agent.
class CNotAnAgent : public IReferenceCounted {
 public:
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }

 private:
  CbReferenceCounter<unsigned int> m_counter;
};

// An agent whose Receive always throws.
class CThrowingAgent : public IServiceAgentProxy {
 public:
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }
  void SetCallbackFunction(CallbackFunction) override {}
  bool Send(const TCHAR*, const TCHAR*) override { return false; }
  void Receive(const TCHAR*, const TCHAR*) override {
    throw CbException("testobjects.h", 1, "CThrowingAgent::Receive");
  }
  Dto::IDto* Request(Dto::IDto*) override { return nullptr; }
  Dto::IDto* GetResult() override { return nullptr; }

 private:
  CbReferenceCounter<unsigned int> m_counter;
};

// A container-side object whose OnObjectDestroyed counts the call and throws.
class CThrowingContext : public IOC::IContainerContext {
 public:
  const char* GetName() const override { return "throwing"; }
  std::uint64_t GetDestroyedCount() const override { return m_destroyed; }
  void OnObjectDestroyed(const IReferenceCounted*, const char*, std::uintptr_t, std::uintptr_t) override {
    // Counted before the throw, so GetDestroyedCount shows the call although it does not return
    // normally.
    ++m_destroyed;
    throw CbException("testobjects.h", 2, "CThrowingContext::OnObjectDestroyed");
  }

 private:
  std::uint64_t m_destroyed = 0;
};

// A minimal wrapper for test classes: creates T for its class name, calls nothing.
template <class T>
class CTestWrapper : public IOC::IBeanWrapper {
 public:
  explicit CTestWrapper(const char* className) : m_className(className) {}
  const char* GetClassName() const override { return m_className; }
  CbReferencePtr<IReferenceCounted> ExecCreateMethod(const char* className, std::uint64_t, const std::vector<void*>&,
                                                     IOC::ContainerHandle, const char*, IOC::HeldObjects&) override {
    // Only the name decides: count and arguments are ignored, and the held objects stay in the
    // caller's vector. strcmp needs a non-null className.
    if (std::strcmp(className, m_className) != 0) return {};
    return CbReferencePtr<IReferenceCounted>(new T);
  }
  bool ExecMethod(IReferenceCounted*, const char*, std::uint64_t, const std::vector<void*>&) override { return false; }
  std::uint64_t GetMethods(std::uint64_t, IOC::SMethodInfo*) override { return 0; }
  bool GetMethodParameterTypes(const char*, std::uint64_t, std::vector<std::string>&) override { return false; }

 private:
  // Borrowed, not copied: the text must outlive the wrapper, as the string literals passed by the
  // factories below do.
  const char* m_className;
};

inline IOC::IBeanWrapper* CB_STDCALL CreateNotAnAgentWrapper() { return new CTestWrapper<CNotAnAgent>("CNotAnAgent"); }
inline IOC::IBeanWrapper* CB_STDCALL CreateThrowingAgentWrapper() {
  return new CTestWrapper<CThrowingAgent>("CThrowingAgent");
}
