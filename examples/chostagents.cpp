/*
 * Defines agents in the container, binds them and looks them up again. Binding uses the library's
 * Bind with a function from CCallbackTable until BindThrough supplies another carrier; m_added
 * keeps the names and kinds that carrier must take over.
 */
#include "chostagents.h"

#include <stdexcept>
#include <utility>

#include "ccallbacktable.h"
#include "hosttext.h"
#include "ioc/ccontainer.h"

CHostAgents::CHostAgents(const CAgentLibrary& library, Workflow::ICommandProcessorPointer commandProcessor)
    : m_library(library), m_commandProcessor(std::move(commandProcessor)) {}

CbReferencePtr<IServiceAgentProxy> CHostAgents::Add(const std::string& name, EAgentKind kind) {
  IOC::CContainer container;
  if (!container.DefineObject(name.c_str(), AgentKind(kind).m_className, m_commandProcessor)) {
    throw std::runtime_error("the container refuses the name " + name);
  }
  // Recorded before binding, so an agent whose binding throws stays in the list and a later
  // BindThrough tries it again.
  m_added.emplace_back(name, kind);
  // The first lookup, inside Bind, creates the agent.
  if (m_bind) {
    m_bind(name, kind);
    return LookUp(name);
  }
  const IServiceAgentProxy::CallbackFunction callback = CCallbackTable::Instance().Assign(name, kind);
  if (!callback) throw std::runtime_error("no callback left for " + name);
  if (!m_library.Bind()(HostText::Widen(name), callback)) throw std::runtime_error("Bind finds no agent " + name);
  return LookUp(name);
}

void CHostAgents::BindThrough(BindFunction bind) {
  m_bind = std::move(bind);
  // If `bind` throws, the agents after the failing one are not rebound, while m_bind is already
  // set for later calls of Add.
  for (const auto& [name, kind] : m_added) m_bind(name, kind);
}

CbReferencePtr<IServiceAgentProxy> CHostAgents::LookUp(const std::string& name) {
  const CbReferencePtr<IReferenceCounted> found = IOC::CContainer().GetObjectByName(name.c_str(), 0);
  // A null lookup result stays null through the cast, which gives the empty pointer callers test
  // for.
  return CbReferencePtr<IServiceAgentProxy>(static_cast<IServiceAgentProxy*>(found.get()));
}
