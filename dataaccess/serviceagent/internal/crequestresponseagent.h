#pragma once

#include <cstdint>
#include <cwchar>
#include <mutex>
#include <utility>

#include "base/cbevent.h"
#include "dto/cdtoerror.h"
#include "serviceagent/aserviceagentproxy.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/internal/cagentcommon.h"
#include "serviceagent/zucexceptionfactory.h"

namespace ServiceAgent {

// The request/response protocol of the agents that wait for their reply.
//
// Send resets the reply event and calls the host callback; Receive stores the
// reply's data, or for a "Dto.CDtoError" reply its error id (and a default DTO),
// then sets the event; GetResult waits for the event without time-out and
// raises a recorded error through ThrowFromErrorId or returns the DTO.
//
// Threads: the reply event is the only synchronisation between Receive and
// GetResult. Receive stores the DTO and the error id before it sets the event,
// GetResult reads them only after its wait returns. Concurrent Receive calls
// are serialized (see CAgentCommon::ReplyLock); the last one wins. One request
// at a time per agent; reading a result while another reply arrives is the
// caller's to exclude.
//
// A query that cannot be written is not sent: an empty body would ask the
// service for everything. Request then returns null, as for a refused query.
//
// TThrowSites adds to CAgentCommon's sites kResultLine, the line GetResult
// raises with.
template <class TDto, class TThrowSites>
class CRequestResponseAgent : public CAgentCommon<AServiceAgentProxy, TThrowSites> {
 public:
  explicit CRequestResponseAgent(Workflow::ICommandProcessorPointer commandProcessor)
      : CAgentCommon<AServiceAgentProxy, TThrowSites>(std::move(commandProcessor)), m_replyEvent(true) {
    m_replyEvent.Reset();
  }

  bool Send(const TCHAR* verb, const TCHAR* body) override {
    m_replyEvent.Reset();
    return this->CallBack(verb, body);
  }

  void Receive(const TCHAR* typeName, const TCHAR* xmlText) override {
    std::int32_t errorId = 0;
    TDto reply;
    if (typeName && std::wcscmp(typeName, L"Dto.CDtoError") == 0) {
      Dto::CDtoError error;
      CMessageSerialize::Deserialize(xmlText, &error);
      errorId = error.GetId();
    } else {
      CMessageSerialize::Deserialize(xmlText, &reply);
    }
    {
      std::lock_guard<std::mutex> guard(this->ReplyLock());
      this->m_errorId = errorId;
      std::swap(m_dto, reply);
    }
    m_replyEvent.Set();
  }

  Dto::IDto* Request(Dto::IDto* query) override {
    CStringW body;
    if (query) {
      body = CMessageSerialize::Serialize(query);
      if (body.IsEmpty()) return nullptr;
    }
    return SendAndWait(body);
  }

  Dto::IDto* GetResult() override {
    if (CbEvent::WaitForSingleEvent(m_replyEvent, CbEvent::kInfinite) != CbEvent::eWaitSignalled) return nullptr;
    if (this->m_errorId != 0) ThrowFromErrorId(this->m_errorId, CStringW(TThrowSites::kFile), TThrowSites::kResultLine);
    return &m_dto;
  }

 protected:
  // Sends "GET" with `body` and returns what GetResult returns, both through
  // the agent's virtual operations.
  Dto::IDto* SendAndWait(const CStringW& body) {
    this->Send(L"GET", body);
    return this->GetResult();
  }

 private:
  TDto m_dto;
  CbEvent m_replyEvent;
};

}  // namespace ServiceAgent
