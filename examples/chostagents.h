#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/cbreferencecounter.h"
#include "cagentlibrary.h"
#include "sagentkind.h"
#include "serviceagent/iserviceagentproxy.h"
#include "workflow/icommandprocessor.h"

// Defines agents in the container under names of this host, with the host's
// command processor, gives each a callback of its own and hands out the agent.
class CHostAgents {
 public:
  CHostAgents(const CAgentLibrary& library, Workflow::ICommandProcessorPointer commandProcessor);

  // Defines `name` (UTF-8) as an agent of `kind`, binds it and returns it.
  // Throws std::runtime_error when the name is taken, the callbacks are used up
  // or Bind finds no agent; exceptions of the container pass through Bind.
  CbReferencePtr<IServiceAgentProxy> Add(const std::string& name, EAgentKind kind);

  // Binds an agent to another carrier (a channel): throws when it cannot.
  using BindFunction = std::function<void(const std::string& name, EAgentKind kind)>;
  // From here on the agents are bound through `bind`: every agent added so
  // far, and every later one. Exceptions of `bind` pass through.
  void BindThrough(BindFunction bind);

  // The agent the container holds under `name`; empty when it holds none.
  //
  // The container hands out IReferenceCounted. A checked cast to
  // IServiceAgentProxy (dynamic_cast) needs that class's type information,
  // which only the library has, and a host that loads the library at run time
  // does not link it. The names looked up here are those Add defined with an
  // agent class, and under such a name the container holds the agent's proxy
  // decorator, an IServiceAgentProxy; the unchecked downcast is sound for them.
  static CbReferencePtr<IServiceAgentProxy> LookUp(const std::string& name);

 private:
  const CAgentLibrary& m_library;
  const Workflow::ICommandProcessorPointer m_commandProcessor;
  BindFunction m_bind;  // empty: the callback table
  std::vector<std::pair<std::string, EAgentKind>> m_added;
};
