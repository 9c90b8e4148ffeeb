/*
 * Turns the command line into an options structure by way of one table, kRows. The parser looks
 * each argument up there, takes the next argument as its value if the row has a placeholder, and
 * lets the row's function check and store it. The usage text is built from the same rows, so an
 * added row is both accepted and documented. Rules that join several options are checked after the
 * loop, which leaves the order of arguments free. Parsing stops at the first error, with the
 * options partly filled.
 */
#include "sreferenceserviceoptions.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "hosttext.h"

namespace {

using Options = SReferenceServiceOptions;

bool IsLoopback(std::string_view address) {
  return address == "::1" ||
         (address.substr(0, 4) == "127." && address.find_first_not_of("0123456789.") == std::string_view::npos);
}

// Reads `text` as a number from `low` to `high` into `out`; else `error` names the option.
template <class T>
bool ReadBounded(const char* name, const char* text, std::uint64_t low, std::uint64_t high, T& out,
                 std::string& error) {
  std::uint64_t n = 0;
  // The range is checked on the 64-bit number, before the cast. Otherwise 4294967297 given for a
  // 32-bit unsigned option would turn into 1 and pass. On failure `out` keeps its value. A
  // caller's `high` must fit T.
  if (!HostText::ReadNumber(text, n) || n < low || n > high) {
    error = std::string(name) + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
    return false;
  }
  out = static_cast<T>(n);
  return true;
}

// "HOST:PORT" or "[V6]:PORT", loopback hosts only.
bool ReadTarget(const char* text, Options& options, std::string& error) {
  const std::string_view target = text;
  // The last colon divides host from port, since an IPv6 host has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080". With no colon the host is empty and is refused below, before `colon
  // + 1` is used.
  const std::size_t colon = target.rfind(':');
  std::string_view host = colon == std::string_view::npos ? std::string_view() : target.substr(0, colon);
  // The brackets are dropped before the check and before storing, so m_discoveryAddress holds
  // "::1". A bare "[]" is too short to be stripped and fails as no loopback host.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || !(IsLoopback(host) || host == "localhost")) {
    error = "--discovery-target needs HOST:PORT with a loopback host (127.x.x.x, [::1], localhost)";
    return false;
  }
  options.m_discoveryAddress = std::string(host);
  // Unlike --port, a target's port may not be 0, because the server record has to name a real one.
  const std::string port(target.substr(colon + 1));
  return ReadBounded("--discovery-target's port", port.c_str(), 1, 65535, options.m_discoveryPort, error);
}

// One option as data. m_value does more than fill the help text: the parser consumes a following
// argument only if it is set, and a flag's m_set receives a null value. m_default is merely
// printed; what holds when an option is absent is the member's initializer in
// SReferenceServiceOptions, so a changed default must be changed in both places. The functions
// capture nothing, which is what lets them be stored as plain pointers.
struct SOptionRow {
  const char* m_name;
  const char* m_value;    // the value's placeholder; null for a flag
  const char* m_default;  // the default as --help shows it
  const char* m_what;
  bool (*m_set)(Options& options, const char* value, std::string& error);
};

// The one table of options, limits and defaults.
const SOptionRow kRows[] = {
    {"--port", "N", "0", "the port to listen on; 0 picks a free one, printed at start",
     [](Options& o, const char* v, std::string& e) { return ReadBounded("--port", v, 0, 65535, o.m_port, e); }},
    {"--address", "A", "127.0.0.1", "the address to listen on: 127.x.x.x or ::1",
     [](Options& o, const char* v, std::string& e) {
       // Stored before it is checked, so after a failure the options hold the refused address and
       // must not be used.
       o.m_address = v;
       if (IsLoopback(o.m_address)) return true;
       e = "--address: only loopback addresses (127.x.x.x, ::1)";
       return false;
     }},
    {"--replies", "DIR", "samplehost-data/replies beside the executable", "the reply folder",
     [](Options& o, const char* v, std::string&) {
       o.m_replies = std::filesystem::path(std::string(v));
       return true;
     }},
    {"--delay-ms", "N", "0", "answer each request N ms late",
     [](Options& o, const char* v, std::string& e) {
       // Read into a plain number first, because ReadBounded casts to its target and a duration is
       // built from the checked count. The upper bound is one hour.
       std::uint64_t n = 0;
       if (!ReadBounded("--delay-ms", v, 0, 3600000, n, e)) return false;
       o.m_delay = std::chrono::milliseconds(n);
       return true;
     }},
    {"--error-percent", "P", "0", "answer P % of the requests with the error reply \"busy\" (id 108)",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--error-percent", v, 0, 100, o.m_errorPercent, e);
     }},
    {"--http-error-percent", "P", "0", "answer P % of the requests with HTTP 503",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--http-error-percent", v, 0, 100, o.m_httpErrorPercent, e);
     }},
    {"--never-percent", "P", "0", "never answer P % of the requests (they are held until the service stops)",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--never-percent", v, 0, 100, o.m_neverPercent, e);
     }},
    {"--cut-percent", "P", "0", "break P % of the replies off halfway and close the connection",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--cut-percent", v, 0, 100, o.m_cutPercent, e);
     }},
    {"--pad-bytes", "N", "0", "N spaces after each reply's root element",
     [](Options& o, const char* v, std::string& e) {
       // The bound is 67108864 bytes, 64 MiB; the same one applies to --max-body.
       return ReadBounded("--pad-bytes", v, 0, 64 * 1024 * 1024, o.m_padBytes, e);
     }},
    {"--threads", "N", "8", "threads of the server's pool (epoll), each serving many connections",
     [](Options& o, const char* v, std::string& e) { return ReadBounded("--threads", v, 1, 256, o.m_threads, e); }},
    {"--max-body", "N", "1048576",
     "the largest request body in bytes, as received; a longer one with Content-Length gets 413, "
     "a longer chunked one has its connection closed (also --max-body-bytes)",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--max-body", v, 1, 64 * 1024 * 1024, o.m_maxBodyBytes, e);
     }},
    {"--max-header-bytes", "N", "65536",
     "memory per connection for the request line and headers; a request that does not fit gets 414 or 431",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--max-header-bytes", v, 4096, 16 * 1024 * 1024, o.m_maxHeaderBytes, e);
     }},
    {"--max-headers", "N", "100", "the most header lines a request may have; more get 431",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--max-headers", v, 1, 100000, o.m_maxHeaders, e);
     }},
    {"--max-connections", "N", "1024", "connections held open at once; further ones are closed at accept",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--max-connections", v, 1, 100000, o.m_maxConnections, e);
     }},
    {"--idle-timeout-s", "N", "10", "a connection without traffic for N s is closed",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--idle-timeout-s", v, 1, 3600, o.m_idleTimeoutSeconds, e);
     }},
    {"--request-timeout-ms", "N", "30000",
     "the time a client may take over one request as a whole (its headers and body, and reading the "
     "reply), however it drips its bytes; then its connection is shut down",
     [](Options& o, const char* v, std::string& e) {
       std::uint64_t n = 0;
       // From a tenth of a second to one hour; 0 is refused, so the time-out cannot be switched
       // off this way.
       if (!ReadBounded("--request-timeout-ms", v, 100, 3600000, n, e)) return false;
       o.m_requestTimeout = std::chrono::milliseconds(n);
       return true;
     }},
    {"--listen-backlog", "N", "1024", "connections the kernel queues before they are accepted",
     [](Options& o, const char* v, std::string& e) {
       return ReadBounded("--listen-backlog", v, 16, 65535, o.m_listenBacklog, e);
     }},
    {"--tls-cert", "FILE", "none: plain HTTP", "serve HTTPS with this PEM certificate (chain); needs --tls-key",
     [](Options& o, const char* v, std::string&) {
       // Only the path is kept here. Whether the file exists or can be read is not looked at
       // during parsing.
       o.m_tlsCert = std::filesystem::path(std::string(v));
       return true;
     }},
    {"--tls-key", "FILE", "none", "the PEM private key of --tls-cert, read once at start",
     [](Options& o, const char* v, std::string&) {
       o.m_tlsKey = std::filesystem::path(std::string(v));
       return true;
     }},
    {"--tls-key-password-file", "FILE", "none", "a file whose first line is the passphrase of an encrypted --tls-key",
     [](Options& o, const char* v, std::string&) {
       o.m_tlsKeyPassword = std::filesystem::path(std::string(v));
       return true;
     }},
    {"--client-ca", "FILE", "none",
     "require a client certificate signed by this PEM CA; others are refused at the handshake (needs --tls-cert)",
     [](Options& o, const char* v, std::string&) {
       o.m_clientCa = std::filesystem::path(std::string(v));
       return true;
     }},
    {"--discovery-target", "HOST:PORT", "none",
     "play the discovery server: POST /agent/server answers with a server record naming HOST and PORT",
     [](Options& o, const char* v, std::string& e) { return ReadTarget(v, o, e); }},
    {"--help", nullptr, "", "this text",
     [](Options& o, const char*, std::string&) {
       // Does not end the parsing: later arguments are still checked, and main prints the text
       // only if all of them pass.
       o.m_help = true;
       return true;
     }},
};

// Aliases are replaced by the table's name before the search, so they need no rows of their own
// and a value error shows the main name: a bad --max-body-bytes is reported as --max-body. Null
// means that the option is unknown.
const SOptionRow* FindRow(std::string_view name) {
  if (name == "-h") name = "--help";
  if (name == "--max-body-bytes") name = "--max-body";
  for (const SOptionRow& row : kRows) {
    if (name == row.m_name) return &row;
  }
  return nullptr;
}

}  // namespace

std::string ReferenceServiceUsage() {
  std::string text = "usage: sampleservice [options]\n";
  for (const SOptionRow& row : kRows) {
    std::string head = std::string("  ") + row.m_name + (row.m_value ? std::string(" ") + row.m_value : "");
    // Descriptions start at column 32: "  --port N" has 10 characters and gets 22 spaces. The test
    // also keeps the unsigned subtraction from wrapping for a head longer than 32, which gets a
    // single space.
    head.append(head.size() < 32 ? 32 - head.size() : 1, ' ');
    text += head + row.m_what;
    // An empty default, as --help has, prints no default at all.
    if (*row.m_default != '\0') text += std::string(" (default: ") + row.m_default + ")";
    text += "\n";
  }
  text += "Stops on SIGINT or SIGTERM.\n";
  return text;
}

bool ParseReferenceServiceOptions(int argc, char** argv, SReferenceServiceOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const SOptionRow* const row = FindRow(argv[i]);
    // Fails for an option that needs a value but is the last argument. Any following argument
    // counts as the value, even one that starts with dashes: "--replies --help" names a folder
    // called --help.
    if (!row || (row->m_value && i + 1 >= argc)) {
      error = "unknown option or missing value: " + std::string(argv[i]);
      return false;
    }
    // Moving `i` here keeps the loop from reading the value as an option. When an option is
    // repeated, the later value replaces the earlier.
    const char* const value = row->m_value ? argv[++i] : nullptr;
    if (!row->m_set(options, value, error)) return false;
  }
  // True when exactly one of the two is set.
  if (options.m_tlsCert.empty() != options.m_tlsKey.empty()) {
    error = "--tls-cert and --tls-key go together";
    return false;
  }
  // Testing the certificate alone is enough, since the check above has left both it and the key
  // set or both empty.
  if (options.m_tlsCert.empty() && !(options.m_clientCa.empty() && options.m_tlsKeyPassword.empty())) {
    error = "--client-ca and --tls-key-password-file need --tls-cert and --tls-key";
    return false;
  }
  return true;
}
