/*
 * Parses the sample host's command line in a chain of comparisons and supplies its usage text.
 * Small lambdas in the loop fetch the argument after an option and check numbers, moving the
 * loop's index past what they take. The first bad argument ends the parsing with a message in
 * `error`, and the options then keep whatever was stored before it.
 */
#include "shostoptions.h"

#include <string>
#include <string_view>

#include "hosttext.h"

// The text is fixed, so its limits and defaults do not follow the code: a change to
// kMostMilliseconds or to the default patient has to be repeated here.
const char* HostUsage() {
  return "usage: samplehost [options]\n"
         "  --agent NAME      only this agent: datetime, status, server, patientmanager,\n"
         "                    patientdata, patientdatalist\n"
         "  --patient ID      the patient --agent patientdata asks for (P-000123)\n"
         "  --service URL     carry every request through the channel to the service at URL\n"
         "                    (https://HOST:PORT, or http://127.0.0.1:PORT); the discovery data's\n"
         "                    address is not used. Given more than once: the channel's endpoints,\n"
         "                    tried in turn, a failing one set aside for a while\n"
         "  --ca-file FILE    with --service: trust the CAs of FILE (PEM), not the system's store\n"
         "  --client-cert FILE, --client-key FILE\n"
         "                    with --service: the client's certificate and key, for a service\n"
         "                    that requires one\n"
         "  --replies DIR     the simulated service's reply folder\n"
         "                    (samplehost-data/replies beside the executable)\n"
         "  --settings FILE   the settings file for the discovery data; a temporary copy is used\n"
         "                    (samplehost-data/settings/samplehost-settings.txt beside the executable)\n"
         "  --delay-ms N      the simulated service answers waiting agents N ms late\n"
         "                    (0 to 600000)\n"
         "  --never           the simulated service never answers waiting agents\n"
         "  --timeout-ms N    the host's watchdog answers with a time-out error after N ms,\n"
         "                    0 to 600000 (3000; with --service, TalvorServerTimeout of the\n"
         "                    discovery data)\n"
         "  --load N          no session: N patient data requests, then the rate and latencies\n"
         "                    (with --service: in process first, then over HTTP)\n"
         "  --threads T       with --load: T threads, each with its own agent (4)\n"
         "  --help            this text\n";
}

bool ParseHostOptions(int argc, char** argv, SHostOptions& options, std::string& error) {
  // Set at the start of each parse, so a patient the caller had put in beforehand is replaced.
  options.m_patientId = "P-000123";
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const bool hasValue = i + 1 < argc;
    // To be called at most once per option. hasValue was worked out before the index moves, so a
    // second call would take another argument without knowing that there is one.
    const auto value = [&]() -> std::string_view {
      return hasValue ? std::string_view(argv[++i]) : std::string_view();
    };
    const auto number = [&](std::uint64_t& out) {
      if (hasValue && HostText::ReadNumber(value(), out)) return true;
      error = std::string(option) + " needs a number";
      return false;
    };
    const auto milliseconds = [&](std::chrono::milliseconds& out) {
      std::uint64_t ms = 0;
      // The order of the tests matters: the value is fetched only if there is one, and `out` is
      // written only once the number is within the limit. 600001 is refused if the limit is
      // 600000, and the option's field stays as it was.
      if (hasValue && HostText::ReadNumber(value(), ms) && ms <= SHostOptions::kMostMilliseconds) {
        out = std::chrono::milliseconds(ms);
        return true;
      }
      error = std::string(option) + " needs a number of milliseconds from 0 to " +
              std::to_string(SHostOptions::kMostMilliseconds);
      return false;
    };
    std::uint64_t n = 0;
    if (option == "--help" || option == "-h") {
      options.m_help = true;
    } else if (option == "--never") {
      options.m_never = true;
    } else if (option == "--agent") {
      // With no argument left this is an empty name, which goes through the lookup like any other.
      const std::string_view name = value();
      options.m_agent = FindAgentKind(name);
      if (!options.m_agent) {
        error = "--agent: no agent '" + std::string(name) + "'";
        return false;
      }
    } else if (option == "--patient" && hasValue) {
      // In the branches that test hasValue, a missing value makes the condition false, so the
      // option falls through to the last branch and its shared message.
      options.m_patientId = std::string(value());
    } else if (option == "--service" && hasValue) {
      // Added to a list, not replaced, so repeated options keep the order in which they were
      // given. For the other options with a value the last one wins.
      options.m_services.emplace_back(value());
    } else if (option == "--ca-file" && hasValue) {
      options.m_caFile = std::string(value());
    } else if (option == "--client-cert" && hasValue) {
      options.m_clientCert = std::string(value());
    } else if (option == "--client-key" && hasValue) {
      options.m_clientKey = std::string(value());
    } else if (option == "--replies" && hasValue) {
      options.m_replies = std::filesystem::path(std::string(value()));
    } else if (option == "--settings" && hasValue) {
      options.m_settings = std::filesystem::path(std::string(value()));
    } else if (option == "--delay-ms") {
      if (!milliseconds(options.m_delay)) return false;
    } else if (option == "--timeout-ms") {
      std::chrono::milliseconds timeout{0};
      if (!milliseconds(timeout)) return false;
      options.m_timeout = timeout;
    } else if (option == "--load") {
      if (!number(n)) return false;
      options.m_loadRequests = n;
    } else if (option == "--threads") {
      // The range test comes before the narrowing cast below. Its message replaces the one
      // `number` has set, so a missing value, a word, 0 and 65 are all answered with the same
      // range.
      if (!number(n) || n == 0 || n > 64) {
        error = "--threads needs a number from 1 to 64";
        return false;
      }
      options.m_loadThreads = static_cast<unsigned int>(n);
    } else {
      // `option` still names the argument this pass began with, as no value has been taken on the
      // way here.
      error = "unknown option or missing value: " + std::string(option);
      return false;
    }
  }
  return true;
}
