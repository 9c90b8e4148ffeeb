#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

// What the command line asks of the reference service. The limits' defaults
// are stated once, in the option table of sreferenceserviceoptions.cpp, which
// --help prints.
struct SReferenceServiceOptions {
  std::string m_address = "127.0.0.1";   // a loopback address only
  int m_port = 0;                        // 0: a free port, printed at start
  std::filesystem::path m_replies;       // empty: samplehost-data/replies beside the executable
  std::chrono::milliseconds m_delay{0};  // each reply this long after its request
  unsigned int m_errorPercent = 0;       // share answered with a Dto.CDtoError "busy" (id 108)
  unsigned int m_httpErrorPercent = 0;   // share answered with HTTP 503
  unsigned int m_neverPercent = 0;       // share never answered (held until the service stops)
  unsigned int m_cutPercent = 0;         // share whose reply breaks off halfway, the connection closed
  std::size_t m_padBytes = 0;            // spaces after each reply's root element

  // Limits.
  unsigned int m_threads = 8;                         // the pool's threads, each serving many connections
  std::size_t m_maxBodyBytes = 1024 * 1024;           // a longer request body: 413, or the connection closed
  std::size_t m_maxHeaderBytes = 64 * 1024;           // request line and headers, per connection
  unsigned int m_maxHeaders = 100;                    // more header lines: 431
  unsigned int m_maxConnections = 1024;               // connections held open at once
  unsigned int m_idleTimeoutSeconds = 10;             // a connection with no traffic this long is closed
  std::chrono::milliseconds m_requestTimeout{30000};  // a client's whole request, and the reply's sending
  int m_listenBacklog = 1024;

  // HTTPS, when m_tlsCert is set.
  std::filesystem::path m_tlsCert;         // PEM certificate chain
  std::filesystem::path m_tlsKey;          // PEM private key
  std::filesystem::path m_tlsKeyPassword;  // a file whose first line is the key's passphrase
  std::filesystem::path m_clientCa;        // PEM CA: client certificates signed by it are required

  // The discovery server's role: the server record names this address and port.
  std::string m_discoveryAddress;  // empty: server.xml as it is
  unsigned int m_discoveryPort = 0;

  bool m_help = false;
};

// Reads the arguments. False, with `error`, on an unknown option or a bad value.
bool ParseReferenceServiceOptions(int argc, char** argv, SReferenceServiceOptions& options, std::string& error);

// The usage text: every option with its default.
std::string ReferenceServiceUsage();
