#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

// What the command line asks of the reference service.
struct SReferenceServiceOptions {
  std::string m_address = "127.0.0.1";       // a loopback address only
  int m_port = 0;                            // 0: a free port, printed at start
  std::filesystem::path m_replies;           // empty: samplehost-data/replies beside the executable
  std::chrono::milliseconds m_delay{0};      // each reply this long after its request
  unsigned int m_errorPercent = 0;           // share answered with a Dto.CDtoError "busy" (id 108)
  unsigned int m_httpErrorPercent = 0;       // share answered with HTTP 503
  unsigned int m_neverPercent = 0;           // share never answered (held until the service stops)
  unsigned int m_cutPercent = 0;             // share whose reply breaks off halfway, the connection closed
  unsigned int m_threads = 8;                // worker threads, one connection each at a time
  std::size_t m_maxBodyBytes = 1024 * 1024;  // a longer request body gets HTTP 413
  std::size_t m_padBytes = 0;                // spaces after each reply's root element
  bool m_help = false;
};

// Reads the arguments. False, with `error`, on an unknown option or a bad value.
bool ParseReferenceServiceOptions(int argc, char** argv, SReferenceServiceOptions& options, std::string& error);

// The usage text.
const char* ReferenceServiceUsage();
