// The channel's cost per request, each case beside a baseline in the same run,
// against one loopback service (the tests' scripted server, echoing):
//
//   ChannelHttp    the channel over HTTP, against a bare libcurl client sending
//                  the same bytes on one kept-alive handle per thread
//   ChannelHttps   the same over HTTPS (the test CA, made when the program starts)
//   HttpsOverHttp  the channel over HTTPS against the channel over HTTP
//   WireNoise      the bare client against itself: the noise of the run's
//                  wire cases, one figure per thread count (no goal)
//   ListReply      a patient data list agent's request of a 100-record list,
//                  carried by the channel and read by the agent (its
//                  Deserialize included), against the bare client fetching
//                  the same bytes followed by a bare expat parse of the reply
//
// ChannelHttp at 1, 4 and 8 threads, the others at 1 and 8 (ListReply at 1),
// one agent (and one connection) per thread. Apart from ListReply the delivery
// is a function that counts, so only the wire and the channel are measured.
// Every case reports p99_us, the 99th percentile of its requests' latency
// (each thread's, averaged over the threads), for bench/ratios.py's p99 rows.
//
// The scripted server serves each connection on a thread of its own, so each
// client thread has a server thread of its own and the server is not shared.
// Both sides open their connections in each run of a case (the channels are
// made for the run), and a lane's client thread and its connection's server
// thread run on the same two cores for both sides (benchwire::CLanePlacement).

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "bareparse.h"
#include "base/cbtext.h"
#include "benchreplies.h"
#include "benchwire.h"
#include "channel/cchannel.h"
#include "cscriptedhttpserver.h"
#include "ctestcertificates.h"
#include "dto/cdtopatientdata.h"
#include "dto/cdtopatientdatalist.h"
#include "dto/cdtopatienthead.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

using benchwire::CLanePlacement;
using benchwire::TimeEachRequest;
using testsupport::CScriptedHttpServer;
using testsupport::HttpReply;
using testsupport::SHttpRequest;

constexpr int kMaxThreads = 8;
constexpr std::size_t kListRecords = 100;
const wchar_t kQuery[] = L"<Dto.CDtoPatientData><PatientId>P-000123</PatientId></Dto.CDtoPatientData>";
const char kQueryUtf8[] = "<Dto.CDtoPatientData><PatientId>P-000123</PatientId></Dto.CDtoPatientData>";
constexpr wchar_t kListAgent[] = L"bench.list";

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
  benchwire::PinServerOnce(request);
  return HttpReply("<Dto.CDtoStatus>" + request.m_body + "</Dto.CDtoStatus>",
                   {"X-Request-Id: " + request.Header("x-request-id")});
}

// The list reply's service: the list's UTF-8 text for every request.
struct SListService {
  Dto::CDtoPatientDataList m_list = benchreplies::List(kListRecords);
  benchwire::CFixedReplyService m_service{Cb::WideToUtf8(CMessageSerialize::Serialize(&m_list).View()), true};
};

// The services, made once.
struct SSetUp {
  testsupport::CTestCertificates m_certificates;
  CScriptedHttpServer m_plain{testsupport::AnswerEach(Echo)};
  CScriptedHttpServer::STls m_tls{m_certificates.Cert("server"), m_certificates.Key("server"), ""};
  CScriptedHttpServer m_secure{testsupport::AnswerEach(Echo), 0, &m_tls};
  SListService m_listService;

  SSetUp() {
    IOC::CContainer container;
    if (!container.IsDefined("bench.list"))
      container.DefineObject("bench.list", "CServiceAgentPatientDataList",
                             Workflow::CCommandProcessor::Create("bench"));
  }
};

SSetUp& SetUp() {
  static SSetUp setUp;
  return setUp;
}

// The channels of one run of a case: made before its threads start and gone
// after they end, so that each run opens its connections afresh, as the bare
// client of a run does, and neither side keeps one placement of its
// connections' threads for the whole program.
struct SChannels {
  std::unique_ptr<Channel::CChannel> m_http;
  std::unique_ptr<Channel::CChannel> m_https;
  std::unique_ptr<Channel::CChannel> m_list;  // to the real agents
};
SChannels g_channels;

void OpenChannels(const benchmark::State&) {
  SSetUp& setUp = SetUp();
  g_bound = 0;
  const Channel::SAgentExports exports{&RecordCallback, &CountDelivery, nullptr};
  Channel::SChannelOptions options;
  options.m_maxInFlight = kMaxThreads;
  options.m_endpoints = {setUp.m_plain.Url()};
  g_channels.m_http = std::make_unique<Channel::CChannel>(exports, options);
  for (int i = 0; i < kMaxThreads; ++i)
    g_channels.m_http->Bind((L"bench.http." + std::to_wstring(i)).c_str(), Channel::EAgentKind::ePatientData);
  Channel::SChannelOptions listOptions = options;
  listOptions.m_endpoints = {setUp.m_listService.m_service.Url()};
  g_channels.m_list =
      std::make_unique<Channel::CChannel>(Channel::SAgentExports{&::Bind, &::InvokeMessage, nullptr}, listOptions);
  g_channels.m_list->Bind(kListAgent, Channel::EAgentKind::ePatientDataList);
  options.m_endpoints = {setUp.m_secure.Url()};
  options.m_caFile = setUp.m_certificates.Cert("ca");
  g_channels.m_https = std::make_unique<Channel::CChannel>(exports, options);
  for (int i = 0; i < kMaxThreads; ++i)
    g_channels.m_https->Bind((L"bench.https." + std::to_wstring(i)).c_str(), Channel::EAgentKind::ePatientData);
}

void CloseChannels(const benchmark::State&) { g_channels = SChannels(); }

// Requests through the channel's agent `thread` (0: HTTP, kMaxThreads: HTTPS).
// Reports the connections the channel opened per request (thread 0, over the
// case's requests of all threads).
void ThroughChannel(benchmark::State& state, bool https) {
  CLanePlacement::PinClient(state.thread_index());
  const Channel::SAgentExports::CallbackFunction callback =
      g_callbacks[static_cast<std::size_t>(state.thread_index() + (https ? kMaxThreads : 0))];
  const Channel::CChannel& channel = https ? *g_channels.m_https : *g_channels.m_http;
  // One request before timing, as the bare client's: the connection is open.
  if (!callback(L"GET", kQuery)) return state.SkipWithError("the channel delivered nothing");
  const Channel::SChannelCounters before = channel.GetCounters();
  TimeEachRequest(
      state, [&] { return callback(L"GET", kQuery); }, "the channel delivered nothing");
  if (state.thread_index() == 0) {
    const Channel::SChannelCounters after = channel.GetCounters();
    const auto requests = static_cast<double>(after.m_requests - before.m_requests);
    if (requests > 0)
      state.counters["connections_per_request"] =
          static_cast<double>(after.m_connections - before.m_connections) / requests;
  }
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }
std::size_t Keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// A bare libcurl handle of one thread, kept alive, sending what the channel sends.
class CBareClient {
 public:
  CBareClient(const std::string& url, const std::string& agentName, const std::string& verb, const std::string& body,
              const std::string* caFile)
      : m_curl(curl_easy_init()), m_body(body) {
    for (const std::string& line :
         {std::string("Content-Type: application/xml; charset=utf-8"), std::string("Accept: application/xml"),
          std::string("Expect:"), "X-Agent-Verb: " + verb, "X-Agent-Name: " + agentName,
          std::string("X-Request-Id: 0123456789abcdef-1")})
      m_headers = curl_slist_append(m_headers, line.c_str());
    curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_body.c_str());
    curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Discard);
    if (caFile) curl_easy_setopt(m_curl, CURLOPT_CAINFO, caFile->c_str());
  }
  ~CBareClient() {
    curl_easy_cleanup(m_curl);
    curl_slist_free_all(m_headers);
  }
  CBareClient(const CBareClient&) = delete;
  CBareClient& operator=(const CBareClient&) = delete;

  bool Perform() { return curl_easy_perform(m_curl) == CURLE_OK; }
  // The reply's body into `reply` (cleared first).
  bool Fetch(std::string& reply) {
    reply.clear();
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Keep);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &reply);
    return Perform();
  }

 private:
  CURL* const m_curl;
  curl_slist* m_headers = nullptr;
  const std::string m_body;
};

// The same request on a bare libcurl handle of this thread, kept alive.
void ThroughBareCurl(benchmark::State& state, bool https) {
  CLanePlacement::PinClient(state.thread_index());
  SSetUp& setUp = SetUp();
  const std::string url = (https ? setUp.m_secure.Url() : setUp.m_plain.Url()) + "/agent/patientdata";
  const std::string ca = setUp.m_certificates.Cert("ca");
  CBareClient client(url, "bench.http." + std::to_string(state.thread_index()), "GET", kQueryUtf8,
                     https ? &ca : nullptr);
  // One request before timing: the connection is open, as the channel's are.
  if (!client.Perform()) return state.SkipWithError("the bare request failed");
  TimeEachRequest(
      state, [&] { return client.Perform(); }, "the bare request failed");
}

void BM_ChannelHttp_Library(benchmark::State& state) { ThroughChannel(state, false); }
void BM_ChannelHttp_Bare(benchmark::State& state) { ThroughBareCurl(state, false); }
void BM_ChannelHttps_Library(benchmark::State& state) { ThroughChannel(state, true); }
void BM_ChannelHttps_Bare(benchmark::State& state) { ThroughBareCurl(state, true); }
void BM_WireNoise_Library(benchmark::State& state) { ThroughBareCurl(state, false); }
void BM_WireNoise_Bare(benchmark::State& state) { ThroughBareCurl(state, false); }
void BM_HttpsOverHttp_Library(benchmark::State& state) { ThroughChannel(state, true); }
void BM_HttpsOverHttp_Bare(benchmark::State& state) { ThroughChannel(state, false); }

// ---- the list reply --------------------------------------------------------

IServiceAgentProxy* ListAgent() {
  static const auto agent = CbDynamicCast<IServiceAgentProxy>(IOC::CContainer().GetObjectByName("bench.list", 0));
  return agent.get();
}

// The agent's request: the channel carries it, the agent reads the reply.
bool ListThroughChannel(IServiceAgentProxy& agent, Dto::CDtoPatientHead& query) {
  const auto* const result = dynamic_cast<const Dto::CDtoPatientDataList*>(agent.Request(&query));
  return result && result->GetPatientDataList().size() == kListRecords;
}

void BM_ListReply_Library(benchmark::State& state) {
  CLanePlacement::PinClient(state.thread_index());
  SSetUp& setUp = SetUp();
  IServiceAgentProxy* const agent = ListAgent();
  Dto::CDtoPatientHead query;
  if (!agent) return state.SkipWithError("no list agent");
  {
    const auto* const result = dynamic_cast<const Dto::CDtoPatientDataList*>(agent->Request(&query));
    if (!result || !(*result == setUp.m_listService.m_list))
      return state.SkipWithError("the agent's list differs from the service's");
  }
  TimeEachRequest(
      state, [&] { return ListThroughChannel(*agent, query); }, "the agent read no list");
}

void BM_ListReply_Bare(benchmark::State& state) {
  CLanePlacement::PinClient(state.thread_index());
  SSetUp& setUp = SetUp();
  benchwire::CFixedReplyService& service = setUp.m_listService.m_service;
  // The agent's own request first, so that the bare client sends its bytes.
  Dto::CDtoPatientHead query;
  if (!ListAgent() || !ListAgent()->Request(&query)) return state.SkipWithError("no list agent");
  const auto [verb, body] = service.FirstRequest();
  CBareClient client(service.Url() + "/agent/patientdatalist", "bench.list", verb, body, nullptr);
  std::string reply;
  if (!client.Fetch(reply) || reply != service.Reply()) return state.SkipWithError("the bare reply differs");
  TimeEachRequest(
      state, [&] { return client.Fetch(reply) && bareparse::BareParse(reply); }, "the bare request or parse failed");
}

// Every case measures real time and has its channels made for each of its runs.
void WireCase(benchmark::internal::Benchmark* b) { b->UseRealTime()->Setup(OpenChannels)->Teardown(CloseChannels); }
void OneFourEightThreads(benchmark::internal::Benchmark* b) {
  WireCase(b->Threads(1)->Threads(4)->Threads(kMaxThreads));
}
void OneAndEightThreads(benchmark::internal::Benchmark* b) { WireCase(b->Threads(1)->Threads(kMaxThreads)); }
void OneThread(benchmark::internal::Benchmark* b) { WireCase(b->Threads(1)); }

BENCHMARK(BM_ChannelHttp_Library)->Apply(OneFourEightThreads);
BENCHMARK(BM_ChannelHttp_Bare)->Apply(OneFourEightThreads);
BENCHMARK(BM_WireNoise_Library)->Apply(OneFourEightThreads);
BENCHMARK(BM_WireNoise_Bare)->Apply(OneFourEightThreads);
BENCHMARK(BM_ChannelHttps_Library)->Apply(OneAndEightThreads);
BENCHMARK(BM_ChannelHttps_Bare)->Apply(OneAndEightThreads);
BENCHMARK(BM_HttpsOverHttp_Library)->Apply(OneAndEightThreads);
BENCHMARK(BM_HttpsOverHttp_Bare)->Apply(OneAndEightThreads);
BENCHMARK(BM_ListReply_Library)->Apply(OneThread);
BENCHMARK(BM_ListReply_Bare)->Apply(OneThread);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CLanePlacement::Init();
  SetUp();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
