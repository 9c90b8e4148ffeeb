#include "ccallbackslots.h"

#include <array>
#include <mutex>
#include <thread>
#include <utility>

#include "cchannelcore.h"

namespace Channel {

namespace {

// A cache line or more each: calls through neighbouring slots count apart.
struct alignas(64) SSlot {
  // Set last by Assign (release), cleared first by Release.
  std::atomic<CChannelCore*> m_core{nullptr};
  // Calls inside the channel through this slot.
  std::atomic<int> m_inside{0};
  bool m_taken = false;  // guarded by the table's mutex
  EAgentKind m_kind = EAgentKind::eDateTime;
  std::wstring m_wideName;
  std::string m_name;
};

struct STable {
  std::mutex m_mutex;  // guards m_taken and the slots' texts while they are written
  std::array<SSlot, CCallbackSlots::kCapacity> m_slots;
};

STable& Table() {
  static STable table;
  return table;
}

template <std::size_t N>
bool CB_STDCALL SlotCallback(const TCHAR* verb, const TCHAR* body) {
  return CCallbackSlots::Dispatch(N, verb, body);
}

template <std::size_t... N>
constexpr std::array<SAgentExports::CallbackFunction, sizeof...(N)> MakeCallbacks(std::index_sequence<N...>) {
  return {&SlotCallback<N>...};
}

constexpr auto kCallbacks = MakeCallbacks(std::make_index_sequence<CCallbackSlots::kCapacity>());

}  // namespace

SAgentExports::CallbackFunction CCallbackSlots::Assign(CChannelCore& core, const std::wstring& wideName,
                                                       const std::string& name, EAgentKind kind, std::size_t& index) {
  STable& table = Table();
  const std::lock_guard<std::mutex> guard(table.m_mutex);
  for (std::size_t i = 0; i < kCapacity; ++i) {
    SSlot& slot = table.m_slots[i];
    if (slot.m_taken) continue;
    slot.m_wideName = wideName;
    slot.m_name = name;
    slot.m_kind = kind;
    slot.m_taken = true;
    slot.m_core.store(&core);
    index = i;
    return kCallbacks[i];
  }
  return nullptr;
}

void CCallbackSlots::Release(std::size_t index) noexcept {
  STable& table = Table();
  SSlot& slot = table.m_slots[index];
  slot.m_core.store(nullptr);
  // A call that found the channel before the store leaves it soon: the
  // channel is stopped and answers at once.
  while (slot.m_inside.load() != 0) std::this_thread::yield();
  const std::lock_guard<std::mutex> guard(table.m_mutex);
  slot.m_taken = false;
}

bool CCallbackSlots::Dispatch(std::size_t index, const TCHAR* verb, const TCHAR* body) noexcept {
  SSlot& slot = Table().m_slots[index];
  slot.m_inside.fetch_add(1);
  CChannelCore* const core = slot.m_core.load();
  const bool carried = core && core->OnRequest(slot.m_kind, slot.m_wideName, slot.m_name, verb, body);
  slot.m_inside.fetch_sub(1);
  return carried;
}

}  // namespace Channel
