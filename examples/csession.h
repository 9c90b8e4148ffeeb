#pragma once

#include <filesystem>

#include "base/cstringt.h"
#include "cagentlibrary.h"
#include "chostagents.h"
#include "creplyscript.h"
#include "shostoptions.h"

// The scripted session: asks each agent for its data, provokes error and bad
// replies, reads the discovery data, and reports every step on standard output.
// Runs on the calling thread; the service and the watchdog must be running.
// The error and bad replies are asked for through the reply script.
class CSession {
 public:
  CSession(const CAgentLibrary& library, CHostAgents& agents, CReplyScript& script, const SHostOptions& options,
           const std::filesystem::path& settingsFile);

  // Runs the session (or the part of one agent). 0 when it ran to its end and
  // the discovery data could be read from the settings file; else 1.
  int Run();

 private:
  // Shows the reply to the agent's usual request; the patient data agent asks
  // for `patientId`. Returns the first patient id of a patient list, else empty.
  CStringW ShowAgent(EAgentKind kind, IServiceAgentProxy& agent, const CStringW& patientId);
  CStringW ShowPatientList(IServiceAgentProxy& agent);
  void ShowPatientData(IServiceAgentProxy& agent, const CStringW& patientId);
  void ShowErrorReplies(IServiceAgentProxy& patientData, IServiceAgentProxy& server, IServiceAgentProxy& manager);
  void ShowBadReplies(IServiceAgentProxy& server);
  // False when the settings file could not be used.
  bool ShowDiscoveryData();

  const CAgentLibrary& m_library;
  CHostAgents& m_agents;
  CReplyScript& m_script;
  const SHostOptions& m_options;
  const std::filesystem::path m_settingsFile;
};
