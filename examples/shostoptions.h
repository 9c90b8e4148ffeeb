#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sagentkind.h"

// What the command line asks of the sample host.
struct SHostOptions {
  // --delay-ms and --timeout-ms take 0 to this many milliseconds (ten minutes).
  static constexpr std::uint64_t kMostMilliseconds = 600000;

  const SAgentKind* m_agent = nullptr;  // only this agent's part of the session; null: all of it
  std::filesystem::path m_replies;      // the service's reply folder; empty: the one beside the executable
  std::filesystem::path m_settings;     // the settings file; empty: the one beside the executable
  std::string m_patientId;              // the patient --agent patientdata asks for
  std::chrono::milliseconds m_delay{0};
  bool m_never = false;
  std::vector<std::string> m_services;  // --service URL, repeatable; empty: the simulated service in process
  std::string m_caFile;                 // --ca-file: the CA the service's certificate is checked against
  std::string m_clientCert;             // --client-cert and --client-key: for mutual TLS
  std::string m_clientKey;
  std::optional<std::chrono::milliseconds> m_timeout;  // the watchdog's time-out; unset: see EffectiveTimeout
  std::uint64_t m_loadRequests = 0;                    // 0: the scripted session
  unsigned int m_loadThreads = 4;
  bool m_help = false;
};

// Reads the arguments. False, with `error`, on an unknown option or a bad value
// (a duration beyond kMostMilliseconds included).
bool ParseHostOptions(int argc, char** argv, SHostOptions& options, std::string& error);

// The usage text.
const char* HostUsage();
