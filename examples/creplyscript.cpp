/*
 * Keeps a first-in, first-out queue of reply files for each agent name, with a count across all
 * agents that lets Take skip the lock when nothing is queued.
 */
#include "creplyscript.h"

#include <utility>

void CReplyScript::ServeNextFrom(const std::string& name, const std::wstring& file) {
  const std::lock_guard<std::mutex> guard(m_mutex);
  m_files[name].push_back(file);
  m_count.fetch_add(1, std::memory_order_release);
}

std::wstring CReplyScript::Take(const std::string& name) {
  if (m_count.load(std::memory_order_acquire) == 0) return {};
  const std::lock_guard<std::mutex> guard(m_mutex);
  const auto found = m_files.find(name);
  // The count covers all agents, so this one may still have no file.
  if (found == m_files.end() || found->second.empty()) return {};
  std::wstring file = std::move(found->second.front());
  found->second.pop_front();
  m_count.fetch_sub(1, std::memory_order_relaxed);
  return file;
}
