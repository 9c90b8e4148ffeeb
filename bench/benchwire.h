#pragma once

// What the wire benchmarks share: a loopback service that answers every
// request with one fixed reply, and the p99 latency counter. Header only:
// each program includes it once. Needs tests/support on the include path.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cscriptedhttpserver.h"

#ifdef __linux__
#  include <sched.h>
#endif

namespace benchwire {

// Where the threads of a lane run. The scheduler's placement of a client
// thread and the server thread of its connection moves a loopback exchange's
// rate by up to a fifth here, drawn anew with every connection; pinned, both
// sides of a comparison run on the same cores in every run. Lane i's client
// takes the (2i)-th core the process was allowed at its start, its server
// thread the (2i+1)-th, wrapping round. Linux only; elsewhere nothing moves.
class CLanePlacement {
 public:
  // Call once, before any thread is pinned (the cores allowed now are the ones used).
  static void Init() { Allowed(); }
  static void PinClient(int lane) { Pin(2 * lane); }
  static void PinServer(int lane) { Pin(2 * lane + 1); }
  // The lane a request's agent name ends in ("bench.http.3": 3; none: 0).
  static int LaneOf(const std::string& agentName) {
    const std::size_t dot = agentName.rfind('.');
    int lane = 0;
    for (std::size_t i = dot == std::string::npos ? 0 : dot + 1; i < agentName.size(); ++i) {
      if (agentName[i] < '0' || agentName[i] > '9') return 0;
      lane = lane * 10 + (agentName[i] - '0');
      if (lane > 1000) return 0;
    }
    return lane;
  }

 private:
#ifdef __linux__
  static const std::vector<int>& Allowed() {
    static const std::vector<int> cores = [] {
      std::vector<int> list;
      cpu_set_t set;
      CPU_ZERO(&set);
      if (sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int core = 0; core < CPU_SETSIZE; ++core) {
          if (CPU_ISSET(core, &set)) list.push_back(core);
        }
      }
      return list;
    }();
    return cores;
  }
  static void Pin(int slot) {
    const std::vector<int>& cores = Allowed();
    if (cores.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cores[static_cast<std::size_t>(slot) % cores.size()], &set);
    sched_setaffinity(0, sizeof set, &set);
  }
#else
  static void Allowed() {}
  static void Pin(int) {}
#endif
};

// Pins the calling server thread to its lane's core on its first request.
inline void PinServerOnce(const testsupport::SHttpRequest& request) {
  thread_local bool pinned = false;
  if (pinned) return;
  pinned = true;
  CLanePlacement::PinServer(CLanePlacement::LaneOf(request.Header("x-agent-name")));
}

// The tests' scripted server (127.0.0.1, one thread per connection), answering
// every request with `reply` and the request's X-Request-Id. Keeps the first
// request's verb and body, for a baseline client to send the same bytes. With
// `pinned`, a connection's thread runs on the server core of the lane its
// requests' agent name ends in (CLanePlacement).
class CFixedReplyService {
 public:
  explicit CFixedReplyService(std::string reply, bool pinned = false) : m_reply(std::move(reply)), m_pinned(pinned) {}
  CFixedReplyService(const CFixedReplyService&) = delete;
  CFixedReplyService& operator=(const CFixedReplyService&) = delete;

  const std::string& Reply() const { return m_reply; }
  std::string Url() const { return m_server.Url(); }
  // The first request's X-Agent-Verb and body; empty before any request.
  std::pair<std::string, std::string> FirstRequest() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return {m_verb, m_body};
  }

 private:
  const std::string m_reply;
  const bool m_pinned;
  mutable std::mutex m_mutex;
  std::string m_verb;  // guarded by m_mutex
  std::string m_body;  // guarded by m_mutex
  // Last: its threads stop before the members they use are gone.
  testsupport::CScriptedHttpServer m_server{testsupport::AnswerEach([this](const testsupport::SHttpRequest& request) {
    if (m_pinned) PinServerOnce(request);
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      if (m_verb.empty()) {
        m_verb = request.Header("x-agent-verb");
        m_body = request.m_body;
      }
    }
    return testsupport::HttpReply(m_reply, {"X-Request-Id: " + request.Header("x-request-id")});
  })};
};

// The latencies of one thread's requests; on destruction reports their 99th
// percentile as the counter p99_us (averaged over the case's threads).
class CLatencies {
 public:
  explicit CLatencies(benchmark::State& state) : m_state(state) { m_values.reserve(1 << 16); }
  ~CLatencies() {
    if (m_values.empty()) return;
    const std::size_t rank = std::min(m_values.size() - 1, m_values.size() * 99 / 100);
    std::nth_element(m_values.begin(), m_values.begin() + static_cast<std::ptrdiff_t>(rank), m_values.end());
    m_state.counters["p99_us"] =
        benchmark::Counter(static_cast<double>(m_values[rank]) / 1e3, benchmark::Counter::kAvgThreads);
  }
  CLatencies(const CLatencies&) = delete;
  CLatencies& operator=(const CLatencies&) = delete;

  // Runs `request` and records how long it took; returns its result.
  template <class F>
  bool Time(F&& request) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = request();
    m_values.push_back(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    return ok;
  }

 private:
  benchmark::State& m_state;
  std::vector<std::int64_t> m_values;
};

// Times `request` once per iteration of `state`, the case's p99 with it, and
// counts the requests; a request that fails ends the case with `failure`.
template <class F>
void TimeEachRequest(benchmark::State& state, F&& request, const char* failure) {
  {
    CLatencies latencies(state);
    for (auto _ : state) {
      if (!latencies.Time(request)) state.SkipWithError(failure);
    }
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace benchwire
