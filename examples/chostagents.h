#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/cbreferencecounter.h"
#include "cagentlibrary.h"
#include "channel/cchannel.h"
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

  // From here on the agents' requests go through `channel`: every agent added
  // so far is bound to it, and every later one. Throws CChannelError when the
  // channel cannot bind one.
  void UseChannel(Channel::CChannel& channel);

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
  Channel::CChannel* m_channel = nullptr;
  std::vector<std::pair<std::string, EAgentKind>> m_added;
};
