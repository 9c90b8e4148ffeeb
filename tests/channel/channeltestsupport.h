#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "channel/cchannel.h"
#include "cscriptedhttpserver.h"
#include "fakeagents.h"

namespace channeltest {

using testsupport::CScriptedHttpServer;
using testsupport::CServerConnection;
using testsupport::HttpReply;
using testsupport::SHttpRequest;

// What the channel logged, one line each.
class CLogLines {
 public:
  std::function<void(Channel::ELogLevel, std::string_view)> Hook() {
    return [this](Channel::ELogLevel, std::string_view line) {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_lines.emplace_back(line);
    };
  }
  bool Contains(const std::string& part) const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (const std::string& line : m_lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    std::string all;
    for (const std::string& line : m_lines) all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The reply body that echoes a request's body.
inline std::string EchoBody(const SHttpRequest& request) {
  return "<Dto.CDtoStatus>" + request.m_body + "</Dto.CDtoStatus>";
}
// The complete reply, with the request's id echoed.
inline std::string EchoReply(const SHttpRequest& request) {
  return HttpReply(EchoBody(request), {"X-Request-Id: " + request.Header("x-request-id")});
}
inline std::wstring EchoedXml(const std::wstring& body) { return L"<Dto.CDtoStatus>" + body + L"</Dto.CDtoStatus>"; }

// Options for a channel to `endpoints`, with a deadline of 2 s and the log in `log`.
inline Channel::SChannelOptions OptionsFor(std::vector<std::string> endpoints, CLogLines* log = nullptr) {
  Channel::SChannelOptions options;
  options.m_endpoints = std::move(endpoints);
  options.m_deadline = std::chrono::milliseconds(2000);
  options.m_backoffInitial = std::chrono::milliseconds(10);
  options.m_backoffMax = std::chrono::milliseconds(50);
  if (log) options.m_log = log->Hook();
  return options;
}

// The peak resident memory (working set) of this process, in MiB.
long PeakMemoryMib();

// The cause of an error reply as the counters of `kind` hold it: the one
// cause counted since `before`, or kCauseCount when none or several.
inline std::size_t CountedCause(const Channel::SChannelCounters& before, const Channel::SChannelCounters& after) {
  std::size_t found = Channel::kCauseCount;
  for (std::size_t i = 0; i < Channel::kCauseCount; ++i) {
    if (after.m_errorsByCause[i] == before.m_errorsByCause[i]) continue;
    if (found != Channel::kCauseCount || after.m_errorsByCause[i] != before.m_errorsByCause[i] + 1)
      return Channel::kCauseCount;
    found = i;
  }
  return found;
}

inline const char* NameOf(std::size_t cause) {
  return cause < Channel::kCauseCount ? Channel::CauseName(static_cast<Channel::ECause>(cause)) : "(none or several)";
}

}  // namespace channeltest
