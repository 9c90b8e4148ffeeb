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

namespace benchwire {

// The tests' scripted server (127.0.0.1, one thread per connection), answering
// every request with `reply` and the request's X-Request-Id. Keeps the first
// request's verb and body, for a baseline client to send the same bytes.
class CFixedReplyService {
 public:
  explicit CFixedReplyService(std::string reply) : m_reply(std::move(reply)) {}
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
  mutable std::mutex m_mutex;
  std::string m_verb;  // guarded by m_mutex
  std::string m_body;  // guarded by m_mutex
  // Last: its threads stop before the members they use are gone.
  testsupport::CScriptedHttpServer m_server{testsupport::AnswerEach([this](const testsupport::SHttpRequest& request) {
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
