/*
 * Measures the speed and correctness of patient data replies under concurrent load. Run starts one
 * thread per agent, and each thread puts its latencies and outcome counts into a result of its
 * own, so the threads share no counters and need no lock here. Once all threads are joined, the
 * results are merged, the latencies sorted, and the rate and percentiles derived and reported.
 * Whether a reply is right is decided in Ask, from the request's number and its thread's number
 * alone. Compare then relates the figures of one run to those of another.
 */
#include "cloadrun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/cbexception.h"
#include "base/cbsingleton.h"
#include "dto/cdtopatientdata.h"
#include "hosttext.h"
#include "report.h"
#include "resbase/zucexceptionformattercommon.h"

namespace {

using Clock = std::chrono::steady_clock;

// Must equal the patient id in the service's patient record: otherwise the known half of the load
// is answered "not found", which Ask counts as wrong.
const wchar_t kKnownPatient[] = L"P-000123";
const wchar_t kNotFoundCode[] = L"100102";  // the error code of the "patient not found" reply

// A format with one placeholder ignores `b`. Text beyond 95 characters is cut off, not overrun.
CStringW Printed(const char* format, double a, double b = 0) {
  char text[96];
  std::snprintf(text, sizeof(text), format, a, b);
  return HostText::Widen(text);
}

// Needs `sorted` in ascending order and picks one measured value without interpolation. Ten
// latencies with a share of 0.50 give index 5, the sixth smallest. The cap at the last index
// matters for a share of 1, and no latencies give 0.
double Percentile(const std::vector<Clock::duration>& sorted, double share) {
  if (sorted.empty()) return 0;
  const std::size_t at =
      std::min(sorted.size() - 1, static_cast<std::size_t>(share * static_cast<double>(sorted.size())));
  return std::chrono::duration<double, std::milli>(sorted[at]).count();
}

// What one thread saw.
struct SThreadResult {
  std::vector<Clock::duration> m_latencies;
  std::uint64_t m_records = 0;
  std::uint64_t m_notFound = 0;
  std::uint64_t m_wrong = 0;
  std::map<std::wstring, std::uint64_t> m_errorCodes;  // other error replies, by error code
};

// Space for all latencies is reserved first, so that growing the vector does not add to the run's
// elapsed time.
void Load(IServiceAgentProxy& agent, unsigned int thread, std::uint64_t share, SThreadResult& result) {
  result.m_latencies.reserve(share);
  CLoadRequester requester(agent, thread);
  // Ask writes this only for eError, so it may still hold an older code after any other outcome.
  std::wstring errorCode;
  for (std::uint64_t n = 0; n < share; ++n) {
    // The measured span covers all of Ask: building the query, the request itself and the check of
    // the reply.
    const Clock::time_point start = Clock::now();
    const CLoadRequester::EOutcome outcome = requester.Ask(n, errorCode);
    result.m_latencies.push_back(Clock::now() - start);
    switch (outcome) {
      case CLoadRequester::EOutcome::eRecord: ++result.m_records; break;
      case CLoadRequester::EOutcome::eNotFound: ++result.m_notFound; break;
      case CLoadRequester::EOutcome::eWrong: ++result.m_wrong; break;
      case CLoadRequester::EOutcome::eError: ++result.m_errorCodes[errorCode]; break;
    }
  }
}

}  // namespace

CLoadRequester::CLoadRequester(IServiceAgentProxy& agent, unsigned int thread) : m_agent(agent), m_thread(thread) {}

CLoadRequester::EOutcome CLoadRequester::Ask(std::uint64_t n, std::wstring& errorCode) {
  // Threads alternate out of step, so that neighbours ask different things.
  const bool known = (n + m_thread) % 2 == 0;
  Dto::CDtoPatientData query;
  // Thread 0 asks for the known patient at n = 0, 2, 4, thread 1 at n = 1, 3, 5. Thread 3 at n = 4
  // gives the odd sum 7 and asks for P-93-4.
  query.SetPatientId(known ? CStringW(kKnownPatient)
                           : HostText::Widen("P-9" + std::to_string(m_thread) + "-" + std::to_string(n)));
  try {
    // A reply of another type makes the cast null and counts as wrong, as does a record returned
    // for an unknown patient.
    const auto* record = dynamic_cast<const Dto::CDtoPatientData*>(m_agent.Request(&query));
    return known && record && record->GetPatientId() == kKnownPatient ? EOutcome::eRecord : EOutcome::eWrong;
  } catch (const CbException& exception) {
    // An error reply arrives as an exception, and its formatted code tells "not found" from other
    // errors.
    ZuSExceptionInfo info;
    CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().Format(exception, info);
    if (info.m_errorCode == kNotFoundCode) return known ? EOutcome::eWrong : EOutcome::eNotFound;
    errorCode = info.m_errorCode.Str();
    return EOutcome::eError;
  }
}

CLoadRun::CLoadRun(CHostAgents& agents, std::uint64_t requests, unsigned int threads)
    : m_requests(requests), m_threads(threads) {
  for (unsigned int i = 0; i < m_threads; ++i) {
    // Run hands entry i to thread i, so the order of m_agents must follow the thread numbers.
    m_agents.push_back(agents.Add("host.load.patientdata." + std::to_string(i), EAgentKind::ePatientData));
  }
}

SLoadFigures CLoadRun::Run(const CStringW& title) {
  Report::Section(title);
  Report::Field(L"agents", HostText::Number(m_threads) + L" patient data agents, host.load.patientdata.0 to " +
                               HostText::Number(m_threads - 1));

  // Sized before the first thread starts: the threads hold references to their elements, so the
  // vector must not grow until they are joined.
  std::vector<SThreadResult> results(m_threads);
  std::vector<std::thread> threads;
  const Clock::time_point start = Clock::now();
  for (unsigned int i = 0; i < m_threads; ++i) {
    // The first threads take the remainder, one request each: 10 requests on 4 threads become 3,
    // 3, 2 and 2.
    const std::uint64_t share = m_requests / m_threads + (i < m_requests % m_threads ? 1 : 0);
    // `i` and `share` are captured by copy because the loop moves on while the thread runs.
    threads.emplace_back([this, i, share, &results] { Load(*m_agents[i], i, share, results[i]); });
  }
  // The joins must come before the merge, since they make the threads' results complete and
  // visible here. The elapsed time therefore ends with the slowest thread.
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> elapsed = Clock::now() - start;

  SThreadResult all;
  for (SThreadResult& result : results) {
    // Percentiles are taken over all latencies together, as they cannot be derived from the
    // percentiles of single threads.
    all.m_latencies.insert(all.m_latencies.end(), result.m_latencies.begin(), result.m_latencies.end());
    all.m_records += result.m_records;
    all.m_notFound += result.m_notFound;
    all.m_wrong += result.m_wrong;
    for (const auto& [code, count] : result.m_errorCodes) all.m_errorCodes[code] += count;
  }
  std::sort(all.m_latencies.begin(), all.m_latencies.end());
  SLoadFigures figures;
  figures.m_seconds = elapsed.count();
  figures.m_rate = elapsed.count() > 0 ? static_cast<double>(m_requests) / elapsed.count() : 0.0;
  figures.m_p50Ms = Percentile(all.m_latencies, 0.50);
  figures.m_p99Ms = Percentile(all.m_latencies, 0.99);
  figures.m_wrong = all.m_wrong;
  CStringW codes;
  for (const auto& [code, count] : all.m_errorCodes) {
    figures.m_errors += count;
    codes += (codes.IsEmpty() ? L"" : L", ") + CStringW(code) + L" x" + HostText::Number(count);
  }

  Report::Field(L"requests", HostText::Number(m_requests) + L" on " + HostText::Number(m_threads) +
                                 L" threads, every other one for an unknown patient");
  Report::Field(L"time", Printed("%.3f s, %.0f requests/s", figures.m_seconds, figures.m_rate));
  Report::Field(L"latency", Printed("p50 %.3f ms, p99 %.3f ms", figures.m_p50Ms, figures.m_p99Ms));
  // Each request has exactly one outcome, so right, wrong and error replies add up to the number
  // of requests.
  Report::Field(L"right replies", HostText::Number(all.m_records + all.m_notFound) + L": " +
                                      HostText::Number(all.m_records) + L" records, " +
                                      HostText::Number(all.m_notFound) + L" not found");
  Report::Field(L"wrong replies", HostText::Number(figures.m_wrong));
  Report::Field(L"error replies", HostText::Number(figures.m_errors) + (codes.IsEmpty() ? L"" : L" (" + codes + L")"));
  return figures;
}

void CLoadRun::Compare(const CStringW& title, const SLoadFigures& figures, const SLoadFigures& baseline) {
  // A baseline figure of 0 gives the ratio 0 instead of a division by zero. A rate of 500 against
  // 1000 prints as 0.500.
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  Report::Section(title);
  Report::Field(L"requests/s", Printed("%.3f of the baseline's", ratio(figures.m_rate, baseline.m_rate)));
  Report::Field(L"latency",
                Printed("p50 %.1f times, p99 %.1f times the baseline's", ratio(figures.m_p50Ms, baseline.m_p50Ms),
                        ratio(figures.m_p99Ms, baseline.m_p99Ms)));
}
