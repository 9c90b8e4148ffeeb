#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "channel/eagentkind.h"
#include "channel/sagentexports.h"

namespace Channel {

class CChannelCore;

// The agents' callback is a plain function given nothing that names its agent,
// so each bound agent needs a function of its own. The process holds a fixed
// table of functions; Assign hands one out for a channel's agent and Release
// takes it back, after which the function returns false without touching the
// channel.
//
// Threads: the functions run on any thread. Assign and Release may run at any
// time; Release waits until no call through that function is still inside
// the channel.
class CCallbackSlots {
 public:
  static constexpr std::size_t kCapacity = 64;

  // The function of a free slot, or null when all are taken; `index` is the
  // slot's, for Release.
  static SAgentExports::CallbackFunction Assign(CChannelCore& core, const std::wstring& wideName,
                                                const std::string& name, EAgentKind kind, std::size_t& index);
  static void Release(std::size_t index) noexcept;

  // The call of function `index`.
  static bool Dispatch(std::size_t index, const TCHAR* verb, const TCHAR* body) noexcept;
};

}  // namespace Channel
