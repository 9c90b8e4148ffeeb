#pragma once

#include <cstdint>

#include "chostagents.h"

// The load mode: `requests` patient data requests spread over `threads`
// threads. An agent serves one request at a time, so each thread has an agent
// of its own, defined under a name of its own. Reports the rate achieved and
// every request that did not bring back the record asked for.
class CLoadRun {
 public:
  CLoadRun(CHostAgents& agents, std::uint64_t requests, unsigned int threads);

  // 0 when every request brought back its record.
  int Run();

 private:
  CHostAgents& m_agents;
  const std::uint64_t m_requests;
  const unsigned int m_threads;
};
