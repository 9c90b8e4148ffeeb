#pragma once

#include <atomic>
#include <mutex>

#include "base/cbexception.h"
#include "serviceagent/iserviceagentproxy.h"
#include "workflow/icommandprocessor.h"

namespace ServiceAgent {

// What every agent has alike: the host callback, the agent's own counter and
// the host's command processor, which the agent keeps and never calls.
//
// TBase is IServiceAgentProxy or AServiceAgentProxy. TThrowSites names the
// places the agent's exceptions carry: kFile (the agent's source as the build
// records it), kConstructorLine and kConstructorFunction. The lines are fixed
// constants, never __LINE__: hosts and stored error reports rely on them, and
// __LINE__ would move whenever the code around it moves.
//
// Receive calls on one agent are serialized by ReplyLock(); nothing else is
// locked.
template <class TBase, class TThrowSites>
class CAgentCommon : public TBase {
 public:
  void SetCallbackFunction(IServiceAgentProxy::CallbackFunction callback) override {
    m_callback.store(callback, std::memory_order_release);
  }

  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_referenceCounter; }

 protected:
  // Throws CbException with the agent's file, constructor line and function
  // text when the command processor pointer is empty.
  explicit CAgentCommon(Workflow::ICommandProcessorPointer commandProcessor)
      : m_commandProcessor(std::move(commandProcessor)) {
    if (!m_commandProcessor) {
      throw CbException(TThrowSites::kFile, TThrowSites::kConstructorLine, TThrowSites::kConstructorFunction);
    }
  }

  // Calls the host callback. Throws CbException when none has been set.
  bool CallBack(const TCHAR* verb, const TCHAR* body) {
    const IServiceAgentProxy::CallbackFunction callback = m_callback.load(std::memory_order_acquire);
    if (!callback) throw CbException(__FILE__, __LINE__, "Send (no callback has been set)");
    return callback(verb ? verb : L"", body ? body : L"");
  }

  // Serializes the storing of replies: a Receive reads its reply into a local
  // first, takes this lock only to swap it in (so the last delivery wins and
  // none corrupts another), and destroys the previous reply after leaving it.
  std::mutex& ReplyLock() noexcept { return m_replyLock; }

 private:
  std::atomic<IServiceAgentProxy::CallbackFunction> m_callback{nullptr};
  std::mutex m_replyLock;
  CbReferenceCounter<unsigned int> m_referenceCounter;
  Workflow::ICommandProcessorPointer m_commandProcessor;
};

}  // namespace ServiceAgent
