#pragma once

#include <memory>
#include <string>
#include <utility>

#include "ioc/ibeanwrapper.h"
#include "serviceagent/iserviceagentproxy.h"
#include "workflow/icommandprocessor.h"

namespace ServiceAgent {

// The object the container holds for an agent: it owns the agent outright,
// forwards the agent interface to it, counts its own references, keeps what
// the container handed over at creation and, when it has a name, tells the
// container when it goes away.
//
// Each agent's wrapper source derives its own X_Proxy from this template in
// its unnamed namespace, so that the type-safe casts tell the six apart.
// No locking of its own: each forwarded call runs on the caller's thread.
template <class TAgent>
class CProxyDecorator : public IServiceAgentProxy {
 public:
  // Takes the agent and the held objects over; the held objects are moved last,
  // so they stay with the caller when copying the name fails.
  CProxyDecorator(std::unique_ptr<TAgent> agent, IOC::ContainerHandle containerHandle, const char* objectName,
                  IOC::HeldObjects&& heldObjects)
      : m_agent(std::move(agent)),
        m_containerHandle(containerHandle),
        m_objectName(objectName ? objectName : ""),
        m_heldObjects(std::move(heldObjects)) {}

  // Tells the container first (named objects only), then releases the held
  // objects first to last, the name, the container handle, and the agent.
  // Never throws: what the container's OnObjectDestroyed throws is dropped and
  // the release goes on.
  ~CProxyDecorator() override {
    if (!m_objectName.empty() && m_containerHandle) {
      try {
        m_containerHandle->OnObjectDestroyed(this, m_objectName.c_str(), 0, 0);
      } catch (...) {
      }
    }
    for (auto& held : m_heldObjects) held.Reset();
    IOC::HeldObjects().swap(m_heldObjects);
    std::string().swap(m_objectName);
    m_containerHandle.reset();
    m_agent.reset();
  }

  CProxyDecorator(const CProxyDecorator&) = delete;
  CProxyDecorator& operator=(const CProxyDecorator&) = delete;

  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_referenceCounter; }
  void SetCallbackFunction(CallbackFunction callback) override { m_agent->SetCallbackFunction(callback); }
  bool Send(const TCHAR* verb, const TCHAR* body) override { return m_agent->Send(verb, body); }
  void Receive(const TCHAR* typeName, const TCHAR* xmlText) override { m_agent->Receive(typeName, xmlText); }
  Dto::IDto* Request(Dto::IDto* query) override { return m_agent->Request(query); }
  Dto::IDto* GetResult() override { return m_agent->GetResult(); }

  TAgent& GetAgent() const noexcept { return *m_agent; }
  const std::string& GetObjectName() const noexcept { return m_objectName; }
  const IOC::HeldObjects& GetHeldObjects() const noexcept { return m_heldObjects; }

 private:
  CbReferenceCounter<unsigned int> m_referenceCounter;
  std::unique_ptr<TAgent> m_agent;
  IOC::ContainerHandle m_containerHandle;
  std::string m_objectName;
  IOC::HeldObjects m_heldObjects;
};

// Creation of an agent with its decorator, in three steps.

// 1. The agent, constructed with a copy of the command processor pointer.
template <class TAgent>
std::unique_ptr<TAgent> MakeAgent(const Workflow::ICommandProcessorPointer& commandProcessor) {
  return std::make_unique<TAgent>(commandProcessor);
}

// 2. The decorator, taking the agent and the held objects over.
template <class TProxy, class TAgent>
std::unique_ptr<TProxy> MakeDecorator(std::unique_ptr<TAgent> agent, const IOC::ContainerHandle& containerHandle,
                                      const char* objectName, IOC::HeldObjects& heldObjects) {
  return std::make_unique<TProxy>(std::move(agent), containerHandle, objectName, std::move(heldObjects));
}

// 3. The decorator handed to a counted pointer, which takes the first reference.
template <class TProxy>
CbReferencePtr<IReferenceCounted> ShareDecorator(std::unique_ptr<TProxy> decorator) {
  return CbReferencePtr<IReferenceCounted>(decorator.release());
}

}  // namespace ServiceAgent
