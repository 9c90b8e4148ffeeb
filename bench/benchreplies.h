#pragma once

// The replies several benchmark programs share, and the status agent's cases
// that two of them time against different baselines. Header only: each
// program includes it once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

#include "base/cbreferencecounter.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtostatus.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/iserviceagentproxy.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace benchreplies {

// A record of about 250 bytes of UTF-8, so that the longest list stays within the
// reader's size limit; some texts need references (non-ASCII, & and <).
inline Dto::CDtoPatientData Record(std::size_t i) {
  const std::wstring n = std::to_wstring(i);
  Dto::CDtoPatientData record;
  record.SetPatientId(CStringW(L"P" + std::wstring(6 - std::min<std::size_t>(n.size(), 6), L'0') + n));
  record.SetFamilyName(CStringW(i % 3 == 0 ? L"M\u00FCller" : L"Hartmann"));
  record.SetGivenName(CStringW(i % 2 == 0 ? L"Anna" : L"Jonas"));
  record.SetBirthDate(CStringW(L"19" + std::to_wstring(40 + i % 60) + L"-0" + std::to_wstring(1 + i % 9) + L"-1" +
                               std::to_wstring(i % 10)));
  record.SetSex(CStringW(i % 2 == 0 ? L"F" : L"M"));
  record.SetAddress(CStringW(L"Ring " + std::to_wstring(1 + i % 99)));
  record.SetComment(CStringW(i % 16 == 0 ? L"latex & <x>" : L""));
  record.SetRevision(static_cast<std::int64_t>(1 + i % 1000));
  return record;
}

// A list of `count` such records.
inline Dto::CDtoPatientDataList List(std::size_t count) {
  std::list<Dto::CDtoPatientData> records;
  for (std::size_t i = 0; i < count; ++i) records.push_back(Record(i));
  Dto::CDtoPatientDataList list;
  list.SetPatientDataList(records);
  return list;
}

// The status agent's reply, about 200 bytes.
inline const std::wstring& StatusXml() {
  static const std::wstring xml = [] {
    Dto::CDtoStatus status;
    status.SetStatusCode(7);
    status.SetStatusText(L"ready for requests");
    status.SetOnline(true);
    status.SetTimestamp(L"2026-12-24T02:00:00Z");
    return CMessageSerialize::Serialize(&status).Str();
  }();
  return xml;
}

// True when `dto` is the status StatusXml holds.
inline bool IsTheStatus(const Dto::IDto* dto) {
  const auto* status = dynamic_cast<const Dto::CDtoStatus*>(dto);
  return status && status->GetStatusCode() == 7 && status->IsOnline();
}

inline constexpr char kStatusAgent[] = "bench.status";

// The status agent's callback: answers from inside it, on the requesting thread.
inline bool CB_STDCALL DeliverStatusInside(const TCHAR*, const TCHAR*) {
  return InvokeMessage(L"bench.status", L"Dto.CDtoStatus", StatusXml().c_str());
}

// The status agent's synchronous round trip: Request, answered by InvokeMessage
// from inside its callback. Checks the result once before timing.
inline void RunStatusRoundTrip(benchmark::State& state) {
  IOC::CContainer container;
  if (!container.IsDefined(kStatusAgent)) {
    container.DefineObject(kStatusAgent, "CServiceAgentStatus", Workflow::CCommandProcessor::Create("bench"));
  }
  Bind(L"bench.status", &DeliverStatusInside);
  const auto agent = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName(kStatusAgent, 0));
  if (!agent || !IsTheStatus(agent->Request(nullptr))) {
    state.SkipWithError("the status agent returned no status");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(agent->Request(nullptr));
}

// Deserialize of the status reply alone. Checks the result once before timing.
inline void RunStatusRead(benchmark::State& state) {
  {
    Dto::CDtoStatus status;
    CMessageSerialize::Deserialize(StatusXml().c_str(), &status);
    if (!IsTheStatus(&status)) {
      state.SkipWithError("the reply did not read");
      return;
    }
  }
  for (auto _ : state) {
    Dto::CDtoStatus status;
    CMessageSerialize::Deserialize(StatusXml().c_str(), &status);
    benchmark::DoNotOptimize(status);
  }
}

}  // namespace benchreplies
