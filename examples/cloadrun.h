#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/cbreferencecounter.h"
#include "base/cstringt.h"
#include "chostagents.h"

// What one load run measured.
struct SLoadFigures {
  double m_seconds = 0;
  double m_rate = 0;           // requests per second
  double m_p50Ms = 0;          // latency of one Request, median
  double m_p99Ms = 0;          // and 99th percentile
  std::uint64_t m_wrong = 0;   // replies that do not answer their request
  std::uint64_t m_errors = 0;  // error replies other than the expected "not found"
};

// One thread's requests of the load, each reply checked against its request.
// Every other request asks for a patient the service does not know: the reply
// is the known patient's record, or the "not found" error (id 102); anything
// else is wrong or an error reply.
//
// Threads: one thread asks through one requester at a time.
class CLoadRequester {
 public:
  enum class EOutcome { eRecord, eNotFound, eWrong, eError };

  // Asks through `agent`, which must outlive the requester, as the thread `thread` of the load.
  CLoadRequester(IServiceAgentProxy& agent, unsigned int thread);

  // Sends the `n`th request of the thread and checks its reply. An error reply
  // other than "not found" gives eError and its error code in `errorCode`.
  EOutcome Ask(std::uint64_t n, std::wstring& errorCode);

 private:
  IServiceAgentProxy& m_agent;
  const unsigned int m_thread;
};

// The load mode: `requests` patient data requests spread over `threads`
// threads. An agent serves one request at a time, so each thread has an agent
// of its own, defined under a name of its own, and asks through a
// CLoadRequester. A reply taken for the wrong request, a late one included,
// shows as a wrong reply.
class CLoadRun {
 public:
  // Defines the agents.
  CLoadRun(CHostAgents& agents, std::uint64_t requests, unsigned int threads);

  // Runs the load through whatever carries the requests now and reports it
  // under `title`. May run again, through another carrier.
  SLoadFigures Run(const CStringW& title);

  // Reports `figures` as ratios to `baseline`.
  static void Compare(const CStringW& title, const SLoadFigures& figures, const SLoadFigures& baseline);

 private:
  const std::uint64_t m_requests;
  const unsigned int m_threads;
  std::vector<CbReferencePtr<IServiceAgentProxy>> m_agents;
};
