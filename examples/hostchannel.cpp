/*
 * Turns the host's options into a channel, binds agents to it and prints its counters. MakeChannel
 * hands the channel the library's entry points and a callback that draws on the reply script for
 * each request's headers. ReportChannel works from a single snapshot of the counters.
 */
#include "hostchannel.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hosttext.h"
#include "report.h"
#include "servicewire.h"

std::unique_ptr<Channel::CChannel> MakeChannel(const CAgentLibrary& library, const SHostOptions& options,
                                               std::chrono::milliseconds deadline, CReplyScript& script) {
  Channel::SChannelOptions channelOptions;
  channelOptions.m_endpoints = options.m_services;
  channelOptions.m_deadline = deadline;
  channelOptions.m_caFile = options.m_caFile;
  channelOptions.m_clientCertFile = options.m_clientCert;
  channelOptions.m_clientKeyFile = options.m_clientKey;
  // Each thread of a load run has a request in flight.
  channelOptions.m_maxInFlight = std::max(channelOptions.m_maxInFlight, options.m_loadThreads);
  // The callback keeps a reference to `script`, so the script must outlive the channel. An empty
  // file name from Take adds no header; otherwise the request gets one "name: file" line in UTF-8.
  channelOptions.m_requestHeaders = [&script](std::string_view agent) {
    const std::wstring file = script.Take(std::string(agent));
    if (file.empty()) return std::vector<std::string>();
    return std::vector<std::string>{std::string(ServiceWire::kReplyFileHeader) + ": " +
                                    HostText::Narrow(CStringW(file.c_str()))};
  };
  // These entry points belong to the loaded library, which therefore has to stay loaded for as
  // long as the channel may call them.
  const Channel::SAgentExports exports{library.Bind(), library.InvokeMessage(), library.GetDiscoveryData()};
  return std::make_unique<Channel::CChannel>(exports, std::move(channelOptions));
}

void BindToChannel(Channel::CChannel& channel, const std::string& name, EAgentKind kind) {
  // The channel names the kinds in the same order.
  static_assert(static_cast<int>(Channel::EAgentKind::ePatientDataList) ==
                static_cast<int>(EAgentKind::ePatientDataList));
  // The two enums are distinct types, so the kind crosses over by its number. The assertion above
  // compares the last kind only: a new order of the earlier ones has to be made in both enums
  // together.
  channel.Bind(HostText::Widen(name), static_cast<Channel::EAgentKind>(static_cast<int>(kind)));
}

namespace {

// Keeps two decimals of a millisecond: 1234 microseconds become "1.23 ms".
CStringW Milliseconds(std::chrono::microseconds value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f ms", static_cast<double>(value.count()) / 1000.0);
  return HostText::Widen(text);
}

}  // namespace

void ReportChannel(const Channel::CChannel& channel) {
  const Channel::SChannelCounters counters = channel.GetCounters();
  Report::Section(L"Channel");
  Report::Field(L"endpoints", HostText::Widen(channel.DescribeEndpoints()));
  Report::Field(L"replies", HostText::Number(counters.m_replies) + L" delivered, " +
                                HostText::Number(counters.m_undelivered) + L" refused by InvokeMessage");
  CStringW causes;
  // The index doubles as the ECause value. Causes with a zero count are left out, and the
  // separator goes in only once the list has text, so counts of 2 and 1 read "first x2, second
  // x1". With no errors the list stays empty and the field below drops its brackets.
  for (std::size_t i = 0; i < Channel::kCauseCount; ++i) {
    if (counters.m_errorsByCause[i] == 0) continue;
    causes += (causes.IsEmpty() ? L"" : L", ") + HostText::Widen(Channel::CauseName(static_cast<Channel::ECause>(i))) +
              L" x" + HostText::Number(counters.m_errorsByCause[i]);
  }
  Report::Field(L"error replies",
                HostText::Number(counters.m_errorReplies) + (causes.IsEmpty() ? L"" : L" (" + causes + L")"));
  Report::Field(L"retries",
                HostText::Number(counters.m_retries) + L" (" + HostText::Number(counters.m_attempts) + L" attempts)");
  Report::Field(L"deadlines", HostText::Number(counters.m_timeOuts) + L" passed");
  Report::Field(L"connections", HostText::Number(counters.m_connections) + L" opened");
  Report::Field(L"latency", L"p50 " + Milliseconds(counters.m_p50) + L", p90 " + Milliseconds(counters.m_p90) +
                                L", p99 " + Milliseconds(counters.m_p99));
}
