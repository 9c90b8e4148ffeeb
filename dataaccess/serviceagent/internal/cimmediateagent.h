#pragma once

#include <mutex>
#include <utility>

#include "serviceagent/cmessageserialize.h"
#include "serviceagent/internal/cagentcommon.h"

namespace ServiceAgent {

// An agent that never waits: Request sends "GET" with an empty body and returns
// the DTO as it is when the callback returns, which holds the new reply when
// the host delivers it from inside the callback. Every reply, whatever its type
// name, is read as the agent's DTO; errors are neither recorded nor raised.
//
// Threads: Receive replaces the DTO in place on the delivering thread;
// concurrent Receive calls are serialized (see CAgentCommon::ReplyLock) and the
// last one wins. Nothing guards the readers: a caller that reads the DTO while
// a reply may arrive on another thread arranges the exclusion itself.
template <class TBase, class TDto, class TThrowSites>
class CImmediateAgent : public CAgentCommon<TBase, TThrowSites> {
 public:
  explicit CImmediateAgent(Workflow::ICommandProcessorPointer commandProcessor)
      : CAgentCommon<TBase, TThrowSites>(std::move(commandProcessor)) {}

  bool Send(const TCHAR* verb, const TCHAR* body) override { return this->CallBack(verb, body); }

  void Receive(const TCHAR*, const TCHAR* xmlText) override {
    TDto reply;
    CMessageSerialize::Deserialize(xmlText, &reply);
    std::lock_guard<std::mutex> guard(this->ReplyLock());
    std::swap(m_dto, reply);
  }

  Dto::IDto* Request(Dto::IDto*) override {
    this->Send(L"GET", L"");
    return &m_dto;
  }

  Dto::IDto* GetResult() override { return &m_dto; }

 private:
  TDto m_dto;
};

}  // namespace ServiceAgent
