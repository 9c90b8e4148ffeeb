#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "channel/schanneloptions.h"

namespace Channel {

// The host's log hook, or nothing. Write never throws: what the hook throws is dropped.
class CLog {
 public:
  explicit CLog(std::function<void(ELogLevel, std::string_view)> hook) : m_hook(std::move(hook)) {}

  bool IsOn() const noexcept { return static_cast<bool>(m_hook); }
  void Write(ELogLevel level, std::string_view line) const noexcept {
    if (!m_hook) return;
    try {
      m_hook(level, line);
    } catch (...) {
    }
  }

 private:
  const std::function<void(ELogLevel, std::string_view)> m_hook;
};

}  // namespace Channel
