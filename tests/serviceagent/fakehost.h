#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "serviceagent/iserviceagentproxy.h"

// What a test host's callback saw, and what it does when called. The library's
// callback carries no context, so the fake host is one per process; tests reset it.
class CFakeHost {
 public:
  static CFakeHost& Instance() {
    static CFakeHost host;
    return host;
  }

  static bool CB_STDCALL Callback(const TCHAR* verb, const TCHAR* body) {
    CFakeHost& host = Instance();
    std::function<void(const std::wstring&)> onRequest;
    {
      std::lock_guard<std::mutex> guard(host.m_mutex);
      host.m_requests.emplace_back(verb, body);
      onRequest = host.m_onRequest;
    }
    if (onRequest) onRequest(body);
    return true;
  }

  void Reset(std::function<void(const std::wstring& body)> onRequest = nullptr) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_requests.clear();
    m_onRequest = std::move(onRequest);
  }

  std::vector<std::pair<std::wstring, std::wstring>> Requests() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::wstring, std::wstring>> m_requests;
  std::function<void(const std::wstring&)> m_onRequest;
};
