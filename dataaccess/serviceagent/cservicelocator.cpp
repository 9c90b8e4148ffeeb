/*
 * Links the host's calls to agents held in the container and turns records into XML text and back.
 * Bind and InvokeMessage look the agent up by name on each call, then set its callback or hand it
 * a message. No agent is cached between calls. The serializer functions swallow exceptions, so
 * callers see a failure only as an empty string or a record left incomplete.
 */
#include "serviceagent/cservicelocator.h"

#include "base/cbexception.h"
#include "base/cbstreamwriteasciistring.h"
#include "base/cbtext.h"
#include "ioc/ccontainer.h"
#include "persistence/creaderxml.h"
#include "persistence/cwriterxml.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"

namespace {

constexpr unsigned int kAgentNotFoundLine = 98;

// Spares the agent and the text conversion a null pointer.
const TCHAR* TextOrEmpty(const TCHAR* text) { return text ? text : L""; }

}  // namespace

namespace ServiceAgent {

CbReferencePtr<IServiceAgentProxy> ResolveServiceAgent(const char* name) {
  const IOC::CContainer container;
  CbReferencePtr<IReferenceCounted> found = container.GetObjectByName(name, 0);
  // A missing object and one that is no agent both end as an empty pointer here. The agent takes
  // its own reference before found gives up its one, so the object stays alive in between.
  CbReferencePtr<IServiceAgentProxy> agent(dynamic_cast<IServiceAgentProxy*>(found.get()));
  found.Reset();
  return agent;
}

}  // namespace ServiceAgent

namespace {

// The agent under a wide name, converted to UTF-8; the narrow copy is gone
// before the caller uses the agent.
CbReferencePtr<IServiceAgentProxy> ResolveByWideName(const TCHAR* objectName) {
  const CStringA name(Cb::WideToUtf8(TextOrEmpty(objectName)));
  return ServiceAgent::ResolveServiceAgent(name);
}

}  // namespace

bool CB_STDCALL Bind(const TCHAR* objectName, IServiceAgentProxy::CallbackFunction callback) {
  const CbReferencePtr<IServiceAgentProxy> agent = ResolveByWideName(objectName);
  if (!agent) return false;
  agent->SetCallbackFunction(callback);
  return true;
}

bool CB_STDCALL InvokeMessage(const TCHAR* objectName, const TCHAR* typeName, const TCHAR* xmlText) {
  try {
    const CbReferencePtr<IServiceAgentProxy> agent = ResolveByWideName(objectName);
    // Caught a few lines below, so an unknown name reaches the host as false, just like an
    // exception out of Receive.
    if (!agent) throw CbException(__FILE__, kAgentNotFoundLine, "InvokeMessage");
    agent->Receive(TextOrEmpty(typeName), TextOrEmpty(xmlText));
    return true;
  } catch (...) {
    return false;
  }
}

namespace CMessageSerialize {

CStringT<wchar_t> Serialize(Dto::IDto* dto) {
  if (!dto) return CStringT<wchar_t>();
  try {
    CbStreamWriteASCIIStringT<CStringT<wchar_t>> stream(nullptr);
    Persistence::CWriterXml writer(stream);
    writer.Write(*dto);
    return stream.TakeString();
  } catch (...) {
    return CStringT<wchar_t>();
  }
}

// Nothing is rolled back on failure: values read before the exception stay in the record.
void Deserialize(const wchar_t* xmlText, Dto::IDto* dto) {
  if (!dto) return;
  try {
    const Persistence::CReaderXml reader(xmlText);
    reader.Read(*dto);
  } catch (...) {
  }
}

}  // namespace CMessageSerialize
