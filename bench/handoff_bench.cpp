// The reply hand-off between a requester blocked in GetResult and the thread
// that delivers the reply, against a mutex and condition variable ping-pong
// as the baseline, measured in the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "base/cbevent.h"
#include "dto/cdtopatientmanager.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

CbEvent g_requested(false);
std::atomic<bool> g_stop{false};

bool CB_STDCALL SignalDeliverer(const TCHAR*, const TCHAR*) {
  g_requested.Set();
  return true;
}

void BM_ReplyHandOffThroughAnAgent(benchmark::State& state) {
  IOC::CContainer container;
  container.DefineObject("bench.manager", "CServiceAgentPatientManager", Workflow::CCommandProcessor::Create("bench"));
  Bind(L"bench.manager", &SignalDeliverer);
  const auto agent = CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName("bench.manager", 0));
  Dto::CDtoPatientManager reply;
  reply.SetManagerId(1);
  const CStringW xml = CMessageSerialize::Serialize(&reply);
  g_stop = false;
  std::thread deliverer([&] {
    while (true) {
      CbEvent::WaitForSingleEvent(g_requested, CbEvent::kInfinite);
      if (g_stop) return;
      InvokeMessage(L"bench.manager", L"Dto.CDtoPatientManager", xml);
    }
  });
  for (auto _ : state) benchmark::DoNotOptimize(agent->Request(nullptr));
  g_stop = true;
  g_requested.Set();
  deliverer.join();
  container.Clear();
}
BENCHMARK(BM_ReplyHandOffThroughAnAgent)->UseRealTime();

// The reply event alone: a two-thread round trip on two CbEvents.
void BM_EventPingPong(benchmark::State& state) {
  CbEvent ping(false), pong(false);
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    while (true) {
      CbEvent::WaitForSingleEvent(ping, CbEvent::kInfinite);
      if (stop) return;
      pong.Set();
    }
  });
  for (auto _ : state) {
    ping.Set();
    CbEvent::WaitForSingleEvent(pong, CbEvent::kInfinite);
  }
  stop = true;
  ping.Set();
  partner.join();
}
BENCHMARK(BM_EventPingPong)->UseRealTime();

// Baseline: the same two-thread round trip on a mutex and condition variable.
void BM_BaselineMutexConditionPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wakeup;
  int turn = 0;  // 1: the partner's turn, 2: the reply is there
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      wakeup.wait(lock, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 2;
      wakeup.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    wakeup.notify_all();
    wakeup.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> guard(mutex);
    stop = true;
  }
  wakeup.notify_all();
  partner.join();
}
BENCHMARK(BM_BaselineMutexConditionPingPong)->UseRealTime();

}  // namespace
