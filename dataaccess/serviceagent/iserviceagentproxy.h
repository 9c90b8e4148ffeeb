#pragma once

#include "base/base_export.h"
#include "base/cbreferencecounter.h"
#include "base/tchar.h"
#include "dto/idto.h"
#include "serviceagent/serviceagent_export.h"

// The agent interface. An agent sends requests through the host's callback and
// is handed the replies through Receive. The container hands agents out wrapped
// in a proxy decorator that implements this same interface.
//
// The interface is header-only (see SERVICEAGENT_INTERFACE): a host that loads
// the library at run time uses and casts it without linking the library.
//
// Texts are wide and NUL-terminated; a null text pointer reads as an empty text.
// A returned DTO pointer points into the agent: it stays valid while the agent
// lives, and the next reply overwrites what it points to.
class SERVICEAGENT_INTERFACE IServiceAgentProxy : public IReferenceCounted {
 public:
  // The host's callback: the verb ("GET") and the body (XML, or empty). It is
  // given nothing that names the agent; a host gives each agent its own.
  // Its result is handed back by Send and read by nobody in the library.
  typedef bool(CB_STDCALL* CallbackFunction)(const TCHAR* verb, const TCHAR* body);

  ~IServiceAgentProxy() override = default;

  // Stores the callback; a later call replaces it. The store is atomic, so it
  // may race with a Send on another thread.
  virtual void SetCallbackFunction(CallbackFunction callback) = 0;
  // Hands verb and body to the callback and returns its result.
  // Throws CbException when no callback has been set.
  virtual bool Send(const TCHAR* verb, const TCHAR* body) = 0;
  // Takes a reply: the DTO type name and the DTO's XML form.
  virtual void Receive(const TCHAR* typeName, const TCHAR* xmlText) = 0;
  // Asks for data with an optional query; returns the agent's DTO, or null.
  virtual Dto::IDto* Request(Dto::IDto* query) = 0;
  // The agent's DTO after the last reply, or null; may wait and may throw.
  virtual Dto::IDto* GetResult() = 0;
};
