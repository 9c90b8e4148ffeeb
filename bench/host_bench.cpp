// The sample host's load in process, against a minimal host, in the same run:
//
//   SampleHostLoad/T  T threads, each with a patient data agent of its own,
//                     asking as `samplehost --load` asks (CLoadRequester: every
//                     other patient unknown, every reply checked). Library: the
//                     host's own carrier, CSimulatedService with its watchdog
//                     and reply book. Bare: a minimal host whose callback picks
//                     the same reply text and hands it to a service thread of
//                     the agent's own through an atomic (a brief spin, then
//                     C++20 atomic wait), which answers through InvokeMessage.
//                     Items per second of all threads together.
//
// The agents library is loaded at run time from this program's folder, as the
// sample host loads it. Every case checks its replies before it is timed.

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cagentlibrary.h"
#include "ccallbacktable.h"
#include "chostagents.h"
#include "cloadrun.h"
#include "creplybook.h"
#include "creplyfolder.h"
#include "creplyscript.h"
#include "crequestwatchdog.h"
#include "csimulatedservice.h"
#include "hosttext.h"
#include "ioc/ccontainer.h"
#include "workflow/icommandprocessor.h"

#if defined(__x86_64__) || defined(__i386__)
#  include <immintrin.h>
#  define SA_BENCH_PAUSE() _mm_pause()
#else
#  define SA_BENCH_PAUSE() std::this_thread::yield()
#endif

namespace {

constexpr unsigned int kMaxThreads = 8;
constexpr std::chrono::milliseconds kTimeout{600000};

CAgentLibrary g_library;

struct SHost {
  CReplyFolder m_folder;
  CReplyBook m_book;
  CHostAgents m_agents;
  std::vector<CbReferencePtr<IServiceAgentProxy>> m_sampleAgents;
  std::vector<CbReferencePtr<IServiceAgentProxy>> m_minimalAgents;

  SHost()
      : m_folder(HostText::WideToPath(CbDynamicLibrary::ExecutableDirectory()) / "samplehost-data" / "replies"),
        m_book(m_folder),
        m_agents(g_library, Workflow::CCommandProcessor::Create("bench")) {}
};
SHost* g_host = nullptr;

// Threads that stay for a whole case and take the requests of an iteration from
// one pool, ten at a time, so that an iteration ends when the pool is empty
// and no thread waits for another's slice.
class CRequesterTeam {
 public:
  // `ask(thread, n)` sends the thread's `n`th request; false for a wrong reply.
  CRequesterTeam(unsigned int count, std::function<bool(unsigned int, std::uint64_t)> ask)
      : m_count(count), m_ask(std::move(ask)) {
    for (unsigned int index = 0; index < count; ++index) m_threads.emplace_back([this, index] { Run(index); });
  }
  ~CRequesterTeam() {
    m_stop.store(true);
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  std::int64_t ItemsPerBatch() const { return static_cast<std::int64_t>(m_count) * 200; }
  std::uint64_t Wrong() const { return m_wrong.load(); }

  void RunBatch() {
    m_finished.store(0);
    m_pool.store(ItemsPerBatch());
    m_generation.fetch_add(1);
    m_generation.notify_all();
    for (unsigned int done = m_finished.load(); done != m_count; done = m_finished.load()) m_finished.wait(done);
  }

  void WarmUp() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (std::chrono::steady_clock::now() < end) RunBatch();
  }

 private:
  static constexpr std::int64_t kChunk = 10;

  void Run(unsigned int index) {
    std::uint32_t seen = 0;
    std::uint64_t n = 0;
    while (true) {
      m_generation.wait(seen);
      seen = m_generation.load();
      if (m_stop.load()) return;
      for (std::int64_t left = m_pool.fetch_sub(kChunk); left > 0; left = m_pool.fetch_sub(kChunk)) {
        for (std::int64_t i = 0; i < std::min(kChunk, left); ++i) {
          if (!m_ask(index, n++)) m_wrong.fetch_add(1);
        }
      }
      if (m_finished.fetch_add(1) + 1 == m_count) m_finished.notify_one();
    }
  }

  const unsigned int m_count;
  const std::function<bool(unsigned int, std::uint64_t)> m_ask;
  alignas(64) std::atomic<std::int64_t> m_pool{0};
  alignas(64) std::atomic<std::uint32_t> m_generation{0};
  alignas(64) std::atomic<unsigned int> m_finished{0};
  std::atomic<std::uint64_t> m_wrong{0};
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};

// Runs the load through the agents `agents` for the case's thread count.
void RunLoad(benchmark::State& state, const std::vector<CbReferencePtr<IServiceAgentProxy>>& agents) {
  const auto threads = static_cast<unsigned int>(state.range(0));
  std::vector<std::unique_ptr<CLoadRequester>> requesters;
  for (unsigned int i = 0; i < threads; ++i) requesters.push_back(std::make_unique<CLoadRequester>(*agents[i], i));
  CRequesterTeam team(threads, [&requesters](unsigned int thread, std::uint64_t n) {
    std::wstring errorCode;
    const CLoadRequester::EOutcome outcome = requesters[thread]->Ask(n, errorCode);
    return outcome == CLoadRequester::EOutcome::eRecord || outcome == CLoadRequester::EOutcome::eNotFound;
  });
  team.RunBatch();
  if (team.Wrong() != 0) {
    state.SkipWithError("a request got a wrong reply");
    return;
  }
  team.WarmUp();
  for (auto _ : state) team.RunBatch();
  state.SetItemsProcessed(state.iterations() * team.ItemsPerBatch());
  if (team.Wrong() != 0) state.SkipWithError("a request got a wrong reply");
}

void BM_SampleHostLoad_Library(benchmark::State& state) {
  CReplyScript script;
  CRequestWatchdog watchdog(g_library.InvokeMessage(), kTimeout);
  CSimulatedService service(g_host->m_book, script, g_library.InvokeMessage(), watchdog, SServiceOptions{});
  CCallbackTable::Instance().SetSink(&service);
  watchdog.Start();
  service.Start();
  RunLoad(state, g_host->m_sampleAgents);
  service.Stop();
  watchdog.Stop();
  CCallbackTable::Instance().SetSink(nullptr);
}
BENCHMARK(BM_SampleHostLoad_Library)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// The minimal host: one service thread per agent, woken through an atomic.
struct alignas(64) SMinimalLane {
  CStringW m_name;
  const wchar_t* m_typeName = nullptr;
  const wchar_t* m_xml = nullptr;
  std::atomic<int> m_state{0};  // 0 idle, 1 requested, 2 stop
  std::thread m_thread;
};
std::array<SMinimalLane, kMaxThreads> g_lanes;
SReply g_record;
SReply g_notFound;

template <unsigned int N>
bool CB_STDCALL MinimalCallback(const TCHAR*, const TCHAR* body) {
  SMinimalLane& lane = g_lanes[N];
  const SReply& reply = body && std::wcsstr(body, L"P-000123") ? g_record : g_notFound;
  lane.m_typeName = reply.m_typeName.c_str();
  lane.m_xml = reply.m_xml.c_str();
  lane.m_state.store(1, std::memory_order_release);
  lane.m_state.notify_one();
  return true;
}
template <unsigned int... N>
constexpr std::array<IServiceAgentProxy::CallbackFunction, sizeof...(N)> MinimalCallbacks(
    std::integer_sequence<unsigned int, N...>) {
  return {&MinimalCallback<N>...};
}
constexpr auto kMinimalCallbacks = MinimalCallbacks(std::make_integer_sequence<unsigned int, kMaxThreads>());

void MinimalService(SMinimalLane& lane) {
  while (true) {
    int state = lane.m_state.load(std::memory_order_acquire);
    for (int spin = 0; state == 0 && spin < 2000; ++spin) {
      SA_BENCH_PAUSE();
      state = lane.m_state.load(std::memory_order_acquire);
    }
    if (state == 0) {
      lane.m_state.wait(0, std::memory_order_acquire);
      continue;
    }
    if (state == 2) return;
    const wchar_t* typeName = lane.m_typeName;
    const wchar_t* xml = lane.m_xml;
    lane.m_state.store(0, std::memory_order_relaxed);
    g_library.InvokeMessage()(lane.m_name, typeName, xml);
  }
}

void BM_SampleHostLoad_Bare(benchmark::State& state) {
  const auto threads = static_cast<unsigned int>(state.range(0));
  for (unsigned int i = 0; i < threads; ++i) {
    g_lanes[i].m_state.store(0);
    g_lanes[i].m_thread = std::thread([i] { MinimalService(g_lanes[i]); });
  }
  RunLoad(state, g_host->m_minimalAgents);
  for (unsigned int i = 0; i < threads; ++i) {
    g_lanes[i].m_state.store(2);
    g_lanes[i].m_state.notify_one();
    g_lanes[i].m_thread.join();
  }
}
BENCHMARK(BM_SampleHostLoad_Bare)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

// Defines both hosts' agents; false, with a message, when one cannot be made.
bool DefineAgents() {
  try {
    g_host = new SHost();
    g_record = g_host->m_book.ReplyFor(EAgentKind::ePatientData, L"");
    g_notFound = g_host->m_book.ReplyFor(EAgentKind::ePatientData, L"", L"error-patient-not-found.xml");
    const Workflow::ICommandProcessorPointer processor = Workflow::CCommandProcessor::Create("bench");
    for (unsigned int i = 0; i < kMaxThreads; ++i) {
      g_host->m_sampleAgents.push_back(
          g_host->m_agents.Add("bench.sample.patientdata." + std::to_string(i), EAgentKind::ePatientData));
      const std::string name = "bench.minimal.patientdata." + std::to_string(i);
      if (!IOC::CContainer().DefineObject(name.c_str(), AgentKind(EAgentKind::ePatientData).m_className, processor) ||
          !g_library.Bind()(HostText::Widen(name), kMinimalCallbacks[i])) {
        throw std::runtime_error("the minimal host cannot define " + name);
      }
      g_lanes[i].m_name = HostText::Widen(name);
      g_host->m_minimalAgents.push_back(CHostAgents::LookUp(name));
    }
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "bench_host: %s\n", exception.what());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!g_library.Load()) {
    std::fprintf(stderr, "bench_host: %s\n", HostText::Narrow(g_library.GetError()).c_str());
    return 1;
  }
  int result = 1;
  if (DefineAgents()) {
    benchmark::RunSpecifiedBenchmarks();
    result = 0;
  }
  benchmark::Shutdown();
  // The agents run the library's code: release them before it goes.
  delete g_host;
  IOC::CContainer().Clear();
  CCallbackTable::Instance().Reset();
  g_library.Unload();
  return result;
}
