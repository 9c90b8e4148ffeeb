// The reply hand-off, counted references and round trips, each case beside a
// bare baseline doing the same work in the same run:
//
//   HandoffScaling/N      N requesters, each with its own waiting agent and a
//                         delivering thread, against N threads parsing the same
//                         reply without a hand-off (items per second of all
//                         threads together)
//   ReferencePair         a counted pointer copied and destroyed, against an
//                         atomic increment/decrement pair (and a shared_ptr)
//   SyncRoundTrip         the status agent answered from inside its callback,
//                         against parsing its reply
//   CrossThreadRoundTrip  a waiting agent answered from another thread, against
//                         the same two-thread hand-off on bare events (and on
//                         a C++20 semaphore, and a condition variable)
//
// Every case checks its result once before it is timed.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/cbevent.h"
#include "benchreplies.h"
#include "dto/cdtopatientmanager.h"
#include "dto/cdtostatus.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

constexpr int kMaxLanes = 8;

const std::wstring& ManagerXml() {
  static const std::wstring xml = [] {
    Dto::CDtoPatientManager manager;
    manager.SetManagerId(42);
    manager.SetName(L"Ward 7, second floor");
    manager.SetPatientCount(1200);
    manager.SetVersion(L"4.2.1");
    return CMessageSerialize::Serialize(&manager).Str();
  }();
  return xml;
}

bool IsTheManager(const Dto::IDto* dto) {
  const auto* manager = dynamic_cast<const Dto::CDtoPatientManager*>(dto);
  return manager && manager->GetManagerId() == 42 && manager->GetPatientCount() == 1200;
}

// Threads that stay for a whole benchmark run, each repeating its work on its
// own as a host's request threads do: no thread waits for another. An
// iteration lasts until all of them together have done ItemsPerBatch() items
// more. A barrier per batch would time the slowest thread of each batch: with
// twice as many threads as lanes on a shared machine, one of them is nearly
// always held back for a scheduler slice, and the figure then measured that
// stall, not the hand-off. The timing thread waits on a CbEvent, the
// primitive under test, which the thread that completes the count sets.
class CThreadTeam {
 public:
  // `work(index)` does kRoundsPerChunk items on thread `index`.
  template <class F>
  CThreadTeam(int count, F work) : m_count(count) {
    for (int index = 0; index < count; ++index) {
      m_threads.emplace_back([this, index, work] {
        CbEvent::WaitForSingleEvent(m_started, CbEvent::kInfinite);
        while (!m_stop.load(std::memory_order_acquire)) {
          work(index);
          const std::int64_t done = m_done.fetch_add(kRoundsPerChunk, std::memory_order_seq_cst) + kRoundsPerChunk;
          if (done >= m_target.load(std::memory_order_seq_cst)) m_reached.Set();
        }
      });
    }
  }
  ~CThreadTeam() {
    m_stop.store(true, std::memory_order_release);
    m_started.Set();
    for (auto& thread : m_threads) thread.join();
  }

  static constexpr int kRoundsPerChunk = 10;
  static constexpr int kChunksPerThread = 20;  // per iteration

  // Runs batches for a while before timing: for the first few tens of
  // milliseconds of new threads, this machine's scheduler takes up to a tick
  // to run the woken timing thread.
  void WarmUp() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < end) RunBatch();
  }

  // RunBatch returns when the threads together have done ItemsPerBatch() items more.
  std::int64_t ItemsPerBatch() const { return static_cast<std::int64_t>(m_count) * kChunksPerThread * kRoundsPerChunk; }
  void RunBatch() {
    m_started.Set();
    const std::int64_t target = m_done.load(std::memory_order_seq_cst) + ItemsPerBatch();
    m_target.store(target, std::memory_order_seq_cst);
    while (m_done.load(std::memory_order_seq_cst) < target) CbEvent::WaitForSingleEvent(m_reached, CbEvent::kInfinite);
  }

 private:
  const int m_count;
  std::vector<std::thread> m_threads;
  CbEvent m_started{true};
  CbEvent m_reached{false};
  alignas(64) std::atomic<std::int64_t> m_done{0};
  alignas(64) std::atomic<std::int64_t> m_target{INT64_MAX};
  std::atomic<bool> m_stop{false};
};

// One lane: a waiting agent of its own, whose callback wakes the lane's deliverer.
// A cache line each, so that lanes share nothing.
struct alignas(64) SLane {
  std::wstring m_name;
  CbEvent m_requested{false};
  std::atomic<bool> m_stop{false};
};
SLane g_lanes[kMaxLanes];

template <int N>
bool CB_STDCALL LaneCallback(const TCHAR*, const TCHAR*) {
  g_lanes[N].m_requested.Set();
  return true;
}
template <int... N>
constexpr std::array<IServiceAgentProxy::CallbackFunction, sizeof...(N)> LaneCallbacks(
    std::integer_sequence<int, N...>) {
  return {&LaneCallback<N>...};
}
constexpr auto kLaneCallbacks = LaneCallbacks(std::make_integer_sequence<int, kMaxLanes>());

// Defines the lanes' agents once; returns the lane's agent.
CbReferencePtr<IServiceAgentProxy> LaneAgent(int lane) {
  static const bool defined = [] {
    IOC::CContainer container;
    for (int i = 0; i < kMaxLanes; ++i) {
      g_lanes[i].m_name = L"bench.lane." + std::to_wstring(i);
      const CStringA name(CStringW(g_lanes[i].m_name.c_str()));
      container.DefineObject(name, "CServiceAgentPatientManager", Workflow::CCommandProcessor::Create("bench"));
      Bind(g_lanes[i].m_name.c_str(), kLaneCallbacks[static_cast<std::size_t>(i)]);
    }
    return true;
  }();
  (void)defined;
  const IOC::CContainer container;
  return CbDynamicCast<IServiceAgentProxy>(
      container.GetObjectByName(CStringA(CStringW(g_lanes[lane].m_name.c_str())), 0));
}

// The deliverers of lanes 0..count-1, for as long as the object lives.
class CDeliverers {
 public:
  explicit CDeliverers(int count) {
    for (int lane = 0; lane < count; ++lane) {
      g_lanes[lane].m_stop = false;
      g_lanes[lane].m_requested.Reset();
      m_threads.emplace_back([lane] {
        SLane& me = g_lanes[lane];
        while (true) {
          CbEvent::WaitForSingleEvent(me.m_requested, CbEvent::kInfinite);
          if (me.m_stop) return;
          InvokeMessage(me.m_name.c_str(), L"Dto.CDtoPatientManager", ManagerXml().c_str());
        }
      });
    }
  }
  ~CDeliverers() {
    for (std::size_t lane = 0; lane < m_threads.size(); ++lane) {
      g_lanes[lane].m_stop = true;
      g_lanes[lane].m_requested.Set();
      m_threads[lane].join();
    }
  }

 private:
  std::vector<std::thread> m_threads;
};

void BM_HandoffScaling_Library(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  std::vector<CbReferencePtr<IServiceAgentProxy>> agents;
  for (int lane = 0; lane < lanes; ++lane) agents.push_back(LaneAgent(lane));
  CDeliverers deliverers(lanes);
  std::atomic<int> wrong{0};
  CThreadTeam team(lanes, [&](int lane) {
    for (int round = 0; round < CThreadTeam::kRoundsPerChunk; ++round) {
      if (!IsTheManager(agents[static_cast<std::size_t>(lane)]->Request(nullptr))) wrong.fetch_add(1);
    }
  });
  team.RunBatch();
  if (wrong.load() != 0) {
    state.SkipWithError("a requester got a wrong reply");
    return;
  }
  team.WarmUp();
  for (auto _ : state) team.RunBatch();
  state.SetItemsProcessed(state.iterations() * team.ItemsPerBatch());
  if (wrong.load() != 0) state.SkipWithError("a requester got a wrong reply");
}
BENCHMARK(BM_HandoffScaling_Library)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_HandoffScaling_Bare(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  std::atomic<int> wrong{0};
  CThreadTeam team(lanes, [&](int) {
    for (int round = 0; round < CThreadTeam::kRoundsPerChunk; ++round) {
      Dto::CDtoPatientManager manager;
      CMessageSerialize::Deserialize(ManagerXml().c_str(), &manager);
      if (!IsTheManager(&manager)) wrong.fetch_add(1);
    }
  });
  team.RunBatch();
  if (wrong.load() != 0) {
    state.SkipWithError("the reply did not parse");
    return;
  }
  team.WarmUp();
  for (auto _ : state) team.RunBatch();
  state.SetItemsProcessed(state.iterations() * team.ItemsPerBatch());
  if (wrong.load() != 0) state.SkipWithError("the reply did not parse");
}
BENCHMARK(BM_HandoffScaling_Bare)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_ReferencePair_Library(benchmark::State& state) {
  const CbReferencePtr<IServiceAgentProxy> held = LaneAgent(0);
  const unsigned before = held->getReferenceCounter().GetCount();
  {
    const CbReferencePtr<IServiceAgentProxy> copy(held);
    if (held->getReferenceCounter().GetCount() != before + 1) {
      state.SkipWithError("a copy took no reference");
      return;
    }
  }
  for (auto _ : state) {
    CbReferencePtr<IServiceAgentProxy> copy(held);
    benchmark::DoNotOptimize(copy);
  }
  if (held->getReferenceCounter().GetCount() != before) state.SkipWithError("the count did not come back");
}
BENCHMARK(BM_ReferencePair_Library);

void BM_ReferencePair_Bare(benchmark::State& state) {
  std::atomic<unsigned> count{1};
  for (auto _ : state) {
    count.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(count);
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) std::abort();
  }
  if (count.load() != 1) state.SkipWithError("the count did not come back");
}
BENCHMARK(BM_ReferencePair_Bare);

void BM_ReferencePair_SharedPtr(benchmark::State& state) {
  const auto held = std::make_shared<int>(1);
  for (auto _ : state) {
    std::shared_ptr<int> copy(held);
    benchmark::DoNotOptimize(copy);
  }
  if (held.use_count() != 1) state.SkipWithError("the count did not come back");
}
BENCHMARK(BM_ReferencePair_SharedPtr);

void BM_SyncRoundTrip_Library(benchmark::State& state) { benchreplies::RunStatusRoundTrip(state); }
BENCHMARK(BM_SyncRoundTrip_Library);

void BM_SyncRoundTrip_Bare(benchmark::State& state) { benchreplies::RunStatusRead(state); }
BENCHMARK(BM_SyncRoundTrip_Bare);

void BM_CrossThreadRoundTrip_Library(benchmark::State& state) {
  const CbReferencePtr<IServiceAgentProxy> agent = LaneAgent(0);
  CDeliverers deliverers(1);
  if (!IsTheManager(agent->Request(nullptr))) {
    state.SkipWithError("the agent returned no manager");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(agent->Request(nullptr));
}
BENCHMARK(BM_CrossThreadRoundTrip_Library)->UseRealTime();

// The bare hand-offs: the requester wakes the partner, which parses the reply
// into the shared record and wakes the requester. TWait supplies Wait/Wake.
template <class TWait>
void CrossThreadHandOff(benchmark::State& state) {
  TWait request, reply;
  Dto::CDtoPatientManager shared;
  std::atomic<bool> stop{false};
  std::thread partner([&] {
    while (true) {
      request.Wait();
      if (stop.load(std::memory_order_acquire)) return;
      Dto::CDtoPatientManager manager;
      CMessageSerialize::Deserialize(ManagerXml().c_str(), &manager);
      shared = manager;
      reply.Wake();
    }
  });
  request.Wake();
  reply.Wait();
  if (!IsTheManager(&shared)) {
    state.SkipWithError("the partner returned no manager");
  } else {
    for (auto _ : state) {
      request.Wake();
      reply.Wait();
      benchmark::DoNotOptimize(shared);
    }
  }
  stop.store(true, std::memory_order_release);
  request.Wake();
  partner.join();
}

// An auto-reset CbEvent: the primitive the waiting agents use.
struct SEventWait {
  CbEvent m_event{false};
  void Wait() { CbEvent::WaitForSingleEvent(m_event, CbEvent::kInfinite); }
  void Wake() { m_event.Set(); }
};

void BM_CrossThreadRoundTrip_Bare(benchmark::State& state) { CrossThreadHandOff<SEventWait>(state); }
BENCHMARK(BM_CrossThreadRoundTrip_Bare)->UseRealTime();

// A C++20 binary semaphore: the standard library's atomic wait and notify,
// which spin briefly and then sleep on the address.
struct SSemaphoreWait {
  std::binary_semaphore m_semaphore{0};
  void Wait() { m_semaphore.acquire(); }
  void Wake() { m_semaphore.release(); }
};

void BM_CrossThreadRoundTrip_Semaphore(benchmark::State& state) { CrossThreadHandOff<SSemaphoreWait>(state); }
BENCHMARK(BM_CrossThreadRoundTrip_Semaphore)->UseRealTime();

// A mutex and a condition variable.
struct SCondvarWait {
  std::mutex m_mutex;
  std::condition_variable m_wakeup;
  bool m_flag = false;
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeup.wait(lock, [this] { return m_flag; });
    m_flag = false;
  }
  void Wake() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_flag = true;
    }
    m_wakeup.notify_one();
  }
};

void BM_CrossThreadRoundTrip_Condvar(benchmark::State& state) { CrossThreadHandOff<SCondvarWait>(state); }
BENCHMARK(BM_CrossThreadRoundTrip_Condvar)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
