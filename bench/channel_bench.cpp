// The channel's cost per request, each case beside a baseline in the same run,
// against one loopback service (the tests' scripted server, echoing):
//
//   ChannelHttp    the channel over HTTP, against a bare libcurl client sending
//                  the same bytes on one kept-alive handle per thread
//   ChannelHttps   the same over HTTPS (the test CA, made when the program starts)
//   HttpsOverHttp  the channel over HTTPS against the channel over HTTP
//
// Each at 1 and 8 threads, one agent (and one connection) per thread. The
// delivery is a function that counts, so only the wire and the channel are
// measured.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "channel/cchannel.h"
#include "cscriptedhttpserver.h"
#include "ctestcertificates.h"

namespace {

using testsupport::CScriptedHttpServer;
using testsupport::HttpReply;
using testsupport::SHttpRequest;

constexpr int kMaxThreads = 8;
const wchar_t kQuery[] = L"<Dto.CDtoPatientData><PatientId>P-000123</PatientId></Dto.CDtoPatientData>";
const char kQueryUtf8[] = "<Dto.CDtoPatientData><PatientId>P-000123</PatientId></Dto.CDtoPatientData>";

std::atomic<std::uint64_t> g_delivered{0};
std::array<Channel::SAgentExports::CallbackFunction, 2 * kMaxThreads> g_callbacks{};
int g_bound = 0;

bool CB_STDCALL CountDelivery(const TCHAR*, const TCHAR*, const TCHAR*) {
  g_delivered.fetch_add(1, std::memory_order_relaxed);
  return true;
}
bool CB_STDCALL RecordCallback(const TCHAR*, Channel::SAgentExports::CallbackFunction callback) {
  g_callbacks[static_cast<std::size_t>(g_bound++)] = callback;
  return true;
}

std::string Echo(const SHttpRequest& request) {
  return HttpReply("<Dto.CDtoStatus>" + request.m_body + "</Dto.CDtoStatus>",
                   {"X-Request-Id: " + request.Header("x-request-id")});
}

// The services and two channels, made once.
struct SSetUp {
  testsupport::CTestCertificates m_certificates;
  CScriptedHttpServer m_plain{testsupport::AnswerEach(Echo)};
  CScriptedHttpServer::STls m_tls{m_certificates.Cert("server"), m_certificates.Key("server"), ""};
  CScriptedHttpServer m_secure{testsupport::AnswerEach(Echo), 0, &m_tls};
  std::unique_ptr<Channel::CChannel> m_http;
  std::unique_ptr<Channel::CChannel> m_https;

  SSetUp() {
    const Channel::SAgentExports exports{&RecordCallback, &CountDelivery, nullptr};
    Channel::SChannelOptions options;
    options.m_maxInFlight = kMaxThreads;
    options.m_endpoints = {m_plain.Url()};
    m_http = std::make_unique<Channel::CChannel>(exports, options);
    options.m_endpoints = {m_secure.Url()};
    options.m_caFile = m_certificates.Cert("ca");
    m_https = std::make_unique<Channel::CChannel>(exports, options);
    for (int i = 0; i < kMaxThreads; ++i)
      m_http->Bind((L"bench.http." + std::to_wstring(i)).c_str(), Channel::EAgentKind::ePatientData);
    for (int i = 0; i < kMaxThreads; ++i)
      m_https->Bind((L"bench.https." + std::to_wstring(i)).c_str(), Channel::EAgentKind::ePatientData);
  }
};

SSetUp& SetUp() {
  static SSetUp setUp;
  return setUp;
}

// Requests through the channel's agent `thread` (0: HTTP, kMaxThreads: HTTPS).
void ThroughChannel(benchmark::State& state, bool https) {
  const Channel::SAgentExports::CallbackFunction callback =
      g_callbacks[static_cast<std::size_t>(state.thread_index() + (https ? kMaxThreads : 0))];
  for (auto _ : state) {
    if (!callback(L"GET", kQuery)) state.SkipWithError("the channel delivered nothing");
  }
  state.SetItemsProcessed(state.iterations());
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same request on a bare libcurl handle of this thread, kept alive.
void ThroughBareCurl(benchmark::State& state, bool https) {
  SSetUp& setUp = SetUp();
  CURL* const curl = curl_easy_init();
  const std::string url = (https ? setUp.m_secure.Url() : setUp.m_plain.Url()) + "/agent/patientdata";
  curl_slist* headers = nullptr;
  for (const char* line : {"Content-Type: application/xml; charset=utf-8", "Accept: application/xml", "Expect:",
                           "X-Agent-Verb: GET", "X-Agent-Name: bench.bare", "X-Request-Id: 0123456789abcdef-1"})
    headers = curl_slist_append(headers, line);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kQueryUtf8);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Discard);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  const std::string ca = setUp.m_certificates.Cert("ca");
  if (https) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  for (auto _ : state) {
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("the bare request failed");
  }
  state.SetItemsProcessed(state.iterations());
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
}

void BM_ChannelHttp_Library(benchmark::State& state) { ThroughChannel(state, false); }
void BM_ChannelHttp_Bare(benchmark::State& state) { ThroughBareCurl(state, false); }
void BM_ChannelHttps_Library(benchmark::State& state) { ThroughChannel(state, true); }
void BM_ChannelHttps_Bare(benchmark::State& state) { ThroughBareCurl(state, true); }
void BM_HttpsOverHttp_Library(benchmark::State& state) { ThroughChannel(state, true); }
void BM_HttpsOverHttp_Bare(benchmark::State& state) { ThroughChannel(state, false); }

BENCHMARK(BM_ChannelHttp_Library)->Threads(1)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_ChannelHttp_Bare)->Threads(1)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_ChannelHttps_Library)->Threads(1)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_ChannelHttps_Bare)->Threads(1)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_HttpsOverHttp_Library)->Threads(1)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_HttpsOverHttp_Bare)->Threads(1)->Threads(kMaxThreads)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  SetUp();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
