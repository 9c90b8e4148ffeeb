#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channel/sagentexports.h"

// Stands in for the agents library's exports: Bind records the callback under
// the name (and refuses names that start with "missing"), InvokeMessage
// records each delivery. One per process, as the exports are; tests Reset it.
class CFakeAgents {
 public:
  struct SDelivery {
    std::wstring m_typeName;
    std::wstring m_xml;

    bool IsError() const { return m_typeName == L"Dto.CDtoError"; }
    // The Id of an error reply; -1 for another reply.
    int ErrorId() const {
      const std::size_t at = m_xml.find(L"<Id>");
      return IsError() && at != std::wstring::npos ? std::stoi(m_xml.substr(at + 4)) : -1;
    }
  };

  static CFakeAgents& Instance() {
    static CFakeAgents agents;
    return agents;
  }
  static Channel::SAgentExports Exports() { return Channel::SAgentExports{&Bind, &InvokeMessage, nullptr}; }

  static bool CB_STDCALL Bind(const TCHAR* name, Channel::SAgentExports::CallbackFunction callback) {
    if (std::wstring(name).rfind(L"missing", 0) == 0) return false;
    CFakeAgents& agents = Instance();
    const std::lock_guard<std::mutex> guard(agents.m_mutex);
    agents.m_callbacks[name] = callback;
    return true;
  }
  static bool CB_STDCALL InvokeMessage(const TCHAR* name, const TCHAR* typeName, const TCHAR* xml) {
    CFakeAgents& agents = Instance();
    const std::lock_guard<std::mutex> guard(agents.m_mutex);
    agents.m_deliveries[name].push_back(SDelivery{typeName, xml});
    return true;
  }

  void Reset() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_callbacks.clear();
    m_deliveries.clear();
  }

  // Calls the callback bound to `name` as the agent would and returns what
  // was delivered to `name` during the call.
  std::vector<SDelivery> Call(const std::wstring& name, const std::wstring& body, bool* result = nullptr) {
    Channel::SAgentExports::CallbackFunction callback;
    std::size_t before;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      callback = m_callbacks.at(name);
      before = m_deliveries[name].size();
    }
    const bool returned = callback(L"GET", body.c_str());
    if (result) *result = returned;
    const std::lock_guard<std::mutex> guard(m_mutex);
    const std::vector<SDelivery>& all = m_deliveries[name];
    return std::vector<SDelivery>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  }
  // The one delivery of a call; a failed expectation (and an empty record)
  // when there were none or several.
  SDelivery CallOnce(const std::wstring& name, const std::wstring& body);

 private:
  std::mutex m_mutex;
  std::map<std::wstring, Channel::SAgentExports::CallbackFunction> m_callbacks;
  std::map<std::wstring, std::vector<SDelivery>> m_deliveries;
};

#include <gtest/gtest.h>

inline CFakeAgents::SDelivery CFakeAgents::CallOnce(const std::wstring& name, const std::wstring& body) {
  const std::vector<SDelivery> deliveries = Call(name, body);
  EXPECT_EQ(deliveries.size(), 1u) << "deliveries of one request";
  return deliveries.size() == 1 ? deliveries.front() : SDelivery{};
}
