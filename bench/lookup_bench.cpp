// Lookup by name from several host threads: the container against a map
// behind a std::shared_mutex as the baseline, measured in the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <shared_mutex>
#include <string>

#include "ioc/ccontainer.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

const char* const kNames[] = {"bench.a", "bench.b", "bench.c", "bench.d", "bench.e", "bench.f"};

void DefineSix() {
  IOC::CContainer container;
  for (const char* name : kNames) {
    if (!container.IsDefined(name)) {
      container.DefineObject(name, "CServiceAgentStatus", Workflow::CCommandProcessor::Create("bench"));
    }
  }
}

void BM_ContainerLookup(benchmark::State& state) {
  if (state.thread_index() == 0) DefineSix();
  const IOC::CContainer container;
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) benchmark::DoNotOptimize(container.GetObjectByName(kNames[i++ % 6], 0));
}
BENCHMARK(BM_ContainerLookup)->ThreadRange(1, 8)->UseRealTime();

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

// Baseline: the same lookups and references, behind a reader-writer lock.
void BM_BaselineSharedMutexLookup(benchmark::State& state) {
  static CSharedMutexMap* map = nullptr;
  if (state.thread_index() == 0) {
    DefineSix();
    static CSharedMutexMap instance;
    map = &instance;
  }
  std::size_t i = static_cast<std::size_t>(state.thread_index());
  for (auto _ : state) benchmark::DoNotOptimize(map->Find(kNames[i++ % 6]));
}
BENCHMARK(BM_BaselineSharedMutexLookup)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
