#include "cloadrun.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/cbexception.h"
#include "dto/cdtopatientdata.h"
#include "hosttext.h"
#include "report.h"

namespace {

const wchar_t kPatientId[] = L"P-000123";

}  // namespace

CLoadRun::CLoadRun(CHostAgents& agents, std::uint64_t requests, unsigned int threads)
    : m_agents(agents), m_requests(requests), m_threads(threads) {}

int CLoadRun::Run() {
  Report::Section(L"Load");
  std::vector<CbReferencePtr<IServiceAgentProxy>> agents;
  for (unsigned int i = 0; i < m_threads; ++i) {
    agents.push_back(m_agents.Add("host.load.patientdata." + std::to_string(i), EAgentKind::ePatientData));
  }
  Report::Field(L"agents", HostText::Number(m_threads) + L" patient data agents, host.load.patientdata.0 to " +
                               HostText::Number(m_threads - 1));

  std::atomic<std::uint64_t> wrong{0};
  std::atomic<std::uint64_t> errors{0};
  std::vector<std::thread> threads;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned int i = 0; i < m_threads; ++i) {
    const std::uint64_t share = m_requests / m_threads + (i < m_requests % m_threads ? 1 : 0);
    threads.emplace_back([&wrong, &errors, share, agent = agents[i]] {
      Dto::CDtoPatientData query;
      query.SetPatientId(kPatientId);
      for (std::uint64_t n = 0; n < share; ++n) {
        try {
          const auto* record = dynamic_cast<const Dto::CDtoPatientData*>(agent->Request(&query));
          if (!record || record->GetPatientId() != kPatientId) ++wrong;
        } catch (const CbException&) {
          ++errors;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  char rate[64];
  std::snprintf(rate, sizeof(rate), "%.3f s, %.0f requests/s", elapsed.count(),
                elapsed.count() > 0 ? static_cast<double>(m_requests) / elapsed.count() : 0.0);
  Report::Field(L"requests", HostText::Number(m_requests) + L" on " + HostText::Number(m_threads) + L" threads");
  Report::Field(L"time", HostText::Widen(rate));
  Report::Field(L"wrong records", HostText::Number(wrong.load()));
  Report::Field(L"error replies", HostText::Number(errors.load()));
  return wrong == 0 && errors == 0 ? 0 : 1;
}
