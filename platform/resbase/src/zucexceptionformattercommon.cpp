#include "resbase/zucexceptionformattercommon.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "resbase/zucresmanager.h"
#include "zuexceptionrecord.h"

namespace {

// The common formatters whose lock the current thread holds for reading, so
// that a nested Format does not take it a second time (a waiting writer would
// block the inner reader and so the outer one).
struct SReadScope {
  const void* m_owner;
  const SReadScope* m_outer;
};
thread_local const SReadScope* t_innermostRead = nullptr;

bool HoldsRead(const void* owner) noexcept {
  for (const SReadScope* scope = t_innermostRead; scope; scope = scope->m_outer) {
    if (scope->m_owner == owner) return true;
  }
  return false;
}

class CReadScopeGuard {
 public:
  explicit CReadScopeGuard(const void* owner) noexcept : m_scope{owner, t_innermostRead} { t_innermostRead = &m_scope; }
  ~CReadScopeGuard() { t_innermostRead = m_scope.m_outer; }
  CReadScopeGuard(const CReadScopeGuard&) = delete;
  CReadScopeGuard& operator=(const CReadScopeGuard&) = delete;

 private:
  SReadScope m_scope;
};

bool CallFormatter(const ZuIExceptionFormatter& formatter, const IException& exception,
                   ZuSExceptionInfo& info) noexcept {
  try {
    return formatter.Format(exception, info);
  } catch (...) {
    return false;
  }
}

void FormatGenerically(const IException& exception, ZuSExceptionInfo& info) {
  if (info.m_message.IsEmpty()) {
    CbSingleton<ZuCResManager>::GetInstance().GetString(ZuCResManager::eIdFormattingFailed, info.m_message);
  }
  if (info.m_errorCode.IsEmpty()) info.m_errorCode = ZuExceptionRecord::ErrorCodeOf(exception);
  if (info.m_infoValue == 0) info.m_infoValue = ZuSExceptionInfo::kInfoValueError;
  ZuExceptionRecord::FillBaseFields(exception, info);
}

}  // namespace

struct ZuCExceptionFormatterCommon::SState {
  mutable std::shared_mutex m_lock;
  std::map<const CbRTTI*, const ZuIExceptionFormatter*> m_formatters;
};

ZuCExceptionFormatterCommon::ZuCExceptionFormatterCommon() : m_state(std::make_unique<SState>()) {}

ZuCExceptionFormatterCommon::~ZuCExceptionFormatterCommon() = default;

void ZuCExceptionFormatterCommon::RegisterFormatter(const CbRTTI& type, const ZuIExceptionFormatter* formatter) {
  std::unique_lock lock(m_state->m_lock);
  if (formatter) {
    m_state->m_formatters[&type] = formatter;
  } else {
    m_state->m_formatters.erase(&type);
  }
}

void ZuCExceptionFormatterCommon::UnregisterFormatter(const ZuIExceptionFormatter* formatter) {
  if (!formatter) return;
  std::unique_lock lock(m_state->m_lock);
  std::erase_if(m_state->m_formatters, [formatter](const auto& entry) { return entry.second == formatter; });
}

bool ZuCExceptionFormatterCommon::Format(const IException& exception, ZuSExceptionInfo& info) const {
  try {
    std::shared_lock lock(m_state->m_lock, std::defer_lock);
    if (!HoldsRead(this)) lock.lock();
    const CReadScopeGuard scope(this);
    if (const auto* object = dynamic_cast<const IObject*>(&exception)) {
      for (const CbRTTI* type = &object->GetRTTI(); type; type = type->GetBase()) {
        const auto found = m_state->m_formatters.find(type);
        if (found != m_state->m_formatters.end() && CallFormatter(*found->second, exception, info)) return true;
      }
    }
    FormatGenerically(exception, info);
  } catch (...) {
  }
  return false;
}

const ZuIExceptionFormatter* ZuCExceptionFormatterCommon::GetFormatterFor(const CbRTTI& type) const {
  std::shared_lock lock(m_state->m_lock);
  const auto found = m_state->m_formatters.find(&type);
  return found == m_state->m_formatters.end() ? nullptr : found->second;
}

// Built while this library loads (below), so that it is destroyed only when this
// library goes: every library that uses it loads after it and runs its static
// destructors before it, at unload and at exit alike.
template <>
ZuCExceptionFormatterCommon& CbSingleton<ZuCExceptionFormatterCommon>::GetInstance() {
  static ZuCExceptionFormatterCommon instance;
  return instance;
}

namespace {
[[maybe_unused]] const bool g_builtAtLoad = (CbSingleton<ZuCExceptionFormatterCommon>::GetInstance(), true);
}  // namespace
