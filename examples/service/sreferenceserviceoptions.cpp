#include "sreferenceserviceoptions.h"

#include <cstdint>
#include <string_view>

#include "hosttext.h"

namespace {

bool IsLoopback(std::string_view address) {
  return address == "::1" ||
         (address.substr(0, 4) == "127." && address.find_first_not_of("0123456789.") == std::string_view::npos);
}

// The share that the option `name` sets, or null.
unsigned int* PercentOption(SReferenceServiceOptions& options, std::string_view name) {
  if (name == "--error-percent") return &options.m_errorPercent;
  if (name == "--http-error-percent") return &options.m_httpErrorPercent;
  if (name == "--never-percent") return &options.m_neverPercent;
  if (name == "--cut-percent") return &options.m_cutPercent;
  return nullptr;
}

}  // namespace

const char* ReferenceServiceUsage() {
  return "usage: sampleservice [options]\n"
         "  --port N              the port to listen on; 0 picks a free one (0)\n"
         "  --address A           127.0.0.1 or another loopback address, ::1 too (127.0.0.1)\n"
         "  --replies DIR         the reply folder (samplehost-data/replies beside the executable)\n"
         "  --delay-ms N          answer each request N ms late\n"
         "  --error-percent P     answer P % of the requests with the error reply \"busy\" (id 108)\n"
         "  --http-error-percent P  answer P % of the requests with HTTP 503\n"
         "  --never-percent P     never answer P % of the requests (until the service stops;\n"
         "                        each takes a worker thread until then)\n"
         "  --cut-percent P       break P % of the replies off halfway and close the connection\n"
         "  --threads N           worker threads (8)\n"
         "  --max-body N          the largest request body in bytes; longer ones get HTTP 413 (1048576)\n"
         "  --pad-bytes N         N spaces after each reply's root element (0)\n"
         "  --help                this text\n"
         "Stops on SIGINT or SIGTERM (Ctrl-C).\n";
}

bool ParseReferenceServiceOptions(int argc, char** argv, SReferenceServiceOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    const auto number = [&](std::uint64_t low, std::uint64_t high, std::uint64_t& out) {
      if (hasValue && HostText::ReadNumber(argv[++i], out) && out >= low && out <= high) return true;
      error = std::string(option) + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
      return false;
    };
    std::uint64_t n = 0;
    if (option == "--help" || option == "-h") {
      options.m_help = true;
    } else if (option == "--port") {
      if (!number(0, 65535, n)) return false;
      options.m_port = static_cast<int>(n);
    } else if (option == "--address" && hasValue) {
      options.m_address = argv[++i];
      if (!IsLoopback(options.m_address)) {
        error = "--address: only loopback addresses (127.x.x.x, ::1)";
        return false;
      }
    } else if (option == "--replies" && hasValue) {
      options.m_replies = std::filesystem::path(std::string(argv[++i]));
    } else if (option == "--delay-ms") {
      if (!number(0, 3600000, n)) return false;
      options.m_delay = std::chrono::milliseconds(n);
    } else if (unsigned int* const percent = PercentOption(options, option)) {
      if (!number(0, 100, n)) return false;
      *percent = static_cast<unsigned int>(n);
    } else if (option == "--threads") {
      if (!number(1, 256, n)) return false;
      options.m_threads = static_cast<unsigned int>(n);
    } else if (option == "--max-body") {
      if (!number(1, 64 * 1024 * 1024, n)) return false;
      options.m_maxBodyBytes = static_cast<std::size_t>(n);
    } else if (option == "--pad-bytes") {
      if (!number(0, 64 * 1024 * 1024, n)) return false;
      options.m_padBytes = static_cast<std::size_t>(n);
    } else {
      error = "unknown option or missing value: " + std::string(option);
      return false;
    }
  }
  return true;
}
