// Lookup by name in the container.
//
// BM_Bind_*/N: Bind of one agent while the container holds N defined objects
// in all; the figure is time(10000) / time(6) of the library. The bare side
// does the same work (name to UTF-8, find, take a reference, set the callback)
// with a std::unordered_map of the same names and no lock.
//
// BM_Lookup_*/threads:T: lookups of six names from T threads, reported as items per
// second; the bare side is a std::map behind a std::shared_mutex.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "base/cbtext.h"
#include "ioc/ccontainer.h"
#include "serviceagent/iserviceagentproxy.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

const char* const kNames[] = {"bench.a", "bench.b", "bench.c", "bench.d", "bench.e", "bench.f"};
constexpr const char* kBindName = "bench.a";
constexpr const TCHAR* kBindWideName = L"bench.a";

std::atomic<int> g_calls{0};
bool CB_STDCALL CountCall(const TCHAR*, const TCHAR*) {
  g_calls.fetch_add(1, std::memory_order_relaxed);
  return true;
}

std::string FillerName(std::int64_t i) { return "bench.filler." + std::to_string(i); }

// Leaves the container with the six names and `total - 6` fillers, all of the
// status class; the fillers are defined only, never created.
void DefineObjects(std::int64_t total) {
  IOC::CContainer container;
  container.Clear();
  const auto processor = Workflow::CCommandProcessor::Create("bench");
  for (const char* name : kNames) container.DefineObject(name, "CServiceAgentStatus", processor);
  for (std::int64_t i = 0; i + 6 < total; ++i) {
    container.DefineObject(FillerName(i).c_str(), "CServiceAgentStatus", processor);
  }
}

// True when Bind reaches the agent through the callback it set.
bool BindWorks() {
  if (!Bind(kBindWideName, &CountCall)) return false;
  const IOC::CContainer container;
  auto* agent = dynamic_cast<IServiceAgentProxy*>(container.GetObjectByName(kBindName, 0).get());
  const int before = g_calls.load();
  return agent && agent->Send(L"GET", L"") && g_calls.load() == before + 1;
}

void BM_Bind_Library(benchmark::State& state) {
  DefineObjects(state.range(0));
  if (!BindWorks()) {
    state.SkipWithError("Bind does not reach the agent");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Bind(kBindWideName, &CountCall));
  IOC::CContainer().Clear();
}
BENCHMARK(BM_Bind_Library)->Arg(6)->Arg(10000);

class CBareDirectory {
 public:
  explicit CBareDirectory(std::int64_t total) {
    IOC::CContainer container;
    m_objects[kBindName] = container.GetObjectByName(kBindName, 0);
    for (std::int64_t i = 1; i < total; ++i) m_objects[i < 6 ? kNames[i] : FillerName(i)];
  }
  bool Bind(const TCHAR* wideName, IServiceAgentProxy::CallbackFunction callback) const {
    const std::string name = Cb::WideToUtf8(wideName);
    const auto found = m_objects.find(name);
    if (found == m_objects.end()) return false;
    const CbReferencePtr<IReferenceCounted> object = found->second;
    auto* agent = static_cast<IServiceAgentProxy*>(object.get());
    if (!agent) return false;
    agent->SetCallbackFunction(callback);
    return true;
  }

 private:
  std::unordered_map<std::string, CbReferencePtr<IReferenceCounted>> m_objects;
};

void BM_Bind_Bare(benchmark::State& state) {
  DefineObjects(6);
  if (!BindWorks()) {
    state.SkipWithError("Bind does not reach the agent");
    return;
  }
  {
    const CBareDirectory directory(state.range(0));
    if (!directory.Bind(kBindWideName, &CountCall)) {
      state.SkipWithError("the bare directory does not find the agent");
      return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(directory.Bind(kBindWideName, &CountCall));
  }
  IOC::CContainer().Clear();
}
BENCHMARK(BM_Bind_Bare)->Arg(6)->Arg(10000);

void SetUpSix(benchmark::State& state) {
  if (state.thread_index() == 0) {
    DefineObjects(6);
    IOC::CContainer container;
    for (const char* name : kNames) {
      if (!container.GetObjectByName(name, 0)) state.SkipWithError("an object was not created");
    }
  }
}

void BM_Lookup_Library(benchmark::State& state) {
  SetUpSix(state);
  const IOC::CContainer container;
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) benchmark::DoNotOptimize(container.GetObjectByName(kNames[i++ % 6], 0));
  state.SetItemsProcessed(state.iterations());
}

class CSharedMutexMap {
 public:
  CSharedMutexMap() {
    IOC::CContainer container;
    for (const char* name : kNames) m_objects[name] = container.GetObjectByName(name, 0);
  }
  CbReferencePtr<IReferenceCounted> Find(const char* name) const {
    std::shared_lock<std::shared_mutex> lock(m_mutex);
    const auto found = m_objects.find(name);
    return found == m_objects.end() ? CbReferencePtr<IReferenceCounted>() : found->second;
  }

 private:
  mutable std::shared_mutex m_mutex;
  std::map<std::string, CbReferencePtr<IReferenceCounted>, std::less<>> m_objects;
};

// The same lookups and references, behind a reader-writer lock.
void BM_Lookup_Bare(benchmark::State& state) {
  SetUpSix(state);
  static CSharedMutexMap* map = nullptr;
  if (state.thread_index() == 0) {
    static CSharedMutexMap instance;
    map = &instance;
    if (!map->Find(kNames[0])) state.SkipWithError("the map holds no object");
  }
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) benchmark::DoNotOptimize(map->Find(kNames[i++ % 6]));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Lookup_Library)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_Lookup_Bare)->ThreadRange(1, 8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
