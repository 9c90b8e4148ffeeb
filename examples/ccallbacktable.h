#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string>

#include "base/cstringt.h"
#include "sagentkind.h"
#include "serviceagent/iserviceagentproxy.h"

// One agent as the callbacks see it: its name in the container and its kind.
struct SAgentSlot {
  std::string m_name;   // UTF-8, as defined in the container
  CStringW m_wideName;  // as Bind and InvokeMessage take it
  EAgentKind m_kind = EAgentKind::eDateTime;
  std::size_t m_index = 0;  // its place in the table, below CCallbackTable::kCapacity
};

// Where the callbacks hand the agents' requests.
class IRequestSink {
 public:
  // Takes one request of the agent in `slot`. Must not throw.
  virtual bool OnRequest(const SAgentSlot& slot, const TCHAR* verb, const TCHAR* body) noexcept = 0;

 protected:
  ~IRequestSink() = default;
};

// The library's callback is a plain function and is given nothing that names
// its agent, so each agent needs a function of its own. The table holds a fixed
// set of functions, hands each out once with the agent it stands for, and routes
// every call to the sink together with that agent's slot.
//
// Threads: Assign and SetSink run before the agents are bound, Reset after
// every thread that may send has stopped; the functions may run on any thread
// in between.
class CCallbackTable {
 public:
  static constexpr std::size_t kCapacity = 64;

  static CCallbackTable& Instance();

  // The function for the agent `name` of `kind`; null when all are handed out.
  IServiceAgentProxy::CallbackFunction Assign(const std::string& name, EAgentKind kind);
  void SetSink(IRequestSink* sink) noexcept { m_sink.store(sink, std::memory_order_release); }
  // Takes every function back and forgets the sink.
  void Reset();

  // The call of function `index`: routes it to the sink. False without one.
  bool Dispatch(std::size_t index, const TCHAR* verb, const TCHAR* body) const noexcept;

 private:
  CCallbackTable() = default;

  std::array<SAgentSlot, kCapacity> m_slots;
  std::size_t m_assigned = 0;
  std::atomic<IRequestSink*> m_sink{nullptr};
};
