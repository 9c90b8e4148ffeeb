#pragma once

#include "base/base_export.h"
#include "base/tchar.h"

struct SDiscoveryData;

namespace Channel {

// The plain exports of the service agent library the channel calls, as a host
// finds them: by linking the library (the addresses of its Bind, ...) or by
// looking them up in the library it loaded at run time. The types are those of
// serviceagent.h.
struct SAgentExports {
  // An agent's callback: the verb and the XML body of its request.
  using CallbackFunction = bool(CB_STDCALL*)(const TCHAR* verb, const TCHAR* body);
  // The library's Bind: gives the named agent a callback.
  using BindFunction = bool(CB_STDCALL*)(const TCHAR* objectName, CallbackFunction callback);
  // The library's InvokeMessage: delivers a reply to the named agent.
  using InvokeMessageFunction = bool(CB_STDCALL*)(const TCHAR* objectName, const TCHAR* typeName, const TCHAR* xml);
  // The library's GetDiscoveryData: fills the discovery record.
  using GetDiscoveryDataFunction = bool(CB_STDCALL*)(SDiscoveryData* record);

  BindFunction m_bind = nullptr;                          // required
  InvokeMessageFunction m_invokeMessage = nullptr;        // required
  GetDiscoveryDataFunction m_getDiscoveryData = nullptr;  // required only by CChannel::FromDiscoveryData
};

}  // namespace Channel
