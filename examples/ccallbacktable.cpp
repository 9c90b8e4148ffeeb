/*
 * Gives each agent a plain function of its own by instantiating SlotCallback once per index at
 * compile time. Assign pairs function i with slot i, and a call then runs through SlotCallback<i>
 * and Dispatch to the sink.
 */
#include "ccallbacktable.h"

#include <utility>

#include "hosttext.h"

namespace {

template <std::size_t N>
bool CB_STDCALL SlotCallback(const TCHAR* verb, const TCHAR* body) {
  return CCallbackTable::Instance().Dispatch(N, verb, body);
}

template <std::size_t... N>
constexpr std::array<IServiceAgentProxy::CallbackFunction, sizeof...(N)> MakeCallbacks(std::index_sequence<N...>) {
  return {&SlotCallback<N>...};
}

constexpr auto kCallbacks = MakeCallbacks(std::make_index_sequence<CCallbackTable::kCapacity>());

}  // namespace

CCallbackTable& CCallbackTable::Instance() {
  static CCallbackTable table;
  return table;
}

IServiceAgentProxy::CallbackFunction CCallbackTable::Assign(const std::string& name, EAgentKind kind) {
  if (m_assigned == kCapacity) return nullptr;
  SAgentSlot& slot = m_slots[m_assigned];
  slot.m_name = name;
  slot.m_wideName = HostText::Widen(name);
  slot.m_kind = kind;
  slot.m_index = m_assigned;
  // Returns the function for the slot just filled, then counts it: the first call hands out
  // kCallbacks[0] and leaves m_assigned at 1.
  return kCallbacks[m_assigned++];
}

void CCallbackTable::Reset() {
  SetSink(nullptr);
  for (SAgentSlot& slot : m_slots) slot = SAgentSlot();
  m_assigned = 0;
}

bool CCallbackTable::Dispatch(std::size_t index, const TCHAR* verb, const TCHAR* body) const noexcept {
  // Pairs with the release store in SetSink: a thread that sees the sink also sees the slots
  // filled before it was set.
  IRequestSink* const sink = m_sink.load(std::memory_order_acquire);
  return sink && index < m_assigned ? sink->OnRequest(m_slots[index], verb, body) : false;
}
