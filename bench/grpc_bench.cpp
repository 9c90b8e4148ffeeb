// The status agent's request carried by the channel, against gRPC's
// synchronous unary call carrying the same bytes, both over loopback:
//
//   GrpcStatus     the status agent's Request through the channel (plain HTTP)
//                  to the scripted server answering with the status reply,
//                  read by the agent; against a unary call on a synchronous
//                  stub of one gRPC channel (and connection) per thread, to a
//                  synchronous gRPC server in this process, whose request
//                  carries what the agent's request carries (its text, verb
//                  and name) and whose reply carries the status reply, read
//                  into a CDtoStatus by Deserialize
//   GrpcPerThread  that gRPC call on a channel per thread, against the same
//                  call on one gRPC channel shared by the threads (no goal;
//                  the faster of the two is GrpcStatus's baseline)
//
// Each at 1, 4 and 8 threads, one status agent per thread. Every case reports
// items/s and p99_us, the 99th percentile of its requests' latency (each
// thread's, averaged over the threads), for bench/ratios.py's rate and p99 rows.
// Every request has a deadline, so no case waits without bound.

#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "base/cbtext.h"
#include "benchreplies.h"
#include "benchwire.h"
#include "channel/cchannel.h"
#include "dto/cdtostatus.h"
#include "ioc/ccontainer.h"
#include "serviceagent/cmessageserialize.h"
#include "serviceagent/iserviceagentproxy.h"
#include "serviceagent/serviceagent.h"
#include "status.grpc.pb.h"
#include "workflow/icommandprocessor.h"

namespace {

using benchwire::TimeEachRequest;

constexpr int kMaxThreads = 8;
constexpr auto kDeadline = std::chrono::seconds(10);

// The gRPC service: every call that names a verb is answered with the status
// reply's UTF-8.
class CStatusService final : public benchgrpc::StatusService::Service {
 public:
  explicit CStatusService(std::string reply) : m_reply(std::move(reply)) {}
  grpc::Status GetStatus(grpc::ServerContext*, const benchgrpc::StatusRequest* request,
                         benchgrpc::StatusReply* reply) override {
    if (request->verb().empty()) return {grpc::StatusCode::INVALID_ARGUMENT, "no verb"};
    reply->set_xml(m_reply);
    return grpc::Status::OK;
  }

 private:
  const std::string m_reply;
};

std::string AgentName(int thread) { return "bench.grpc.status." + std::to_string(thread); }

// The services, the channels and the agents, made once.
struct SSetUp {
  benchwire::CFixedReplyService m_http{Cb::WideToUtf8(benchreplies::StatusXml())};
  CStatusService m_service{m_http.Reply()};
  std::unique_ptr<grpc::Server> m_server;
  std::shared_ptr<grpc::Channel> m_shared;
  std::array<std::shared_ptr<grpc::Channel>, kMaxThreads> m_perThread;
  std::unique_ptr<Channel::CChannel> m_channel;
  std::array<CbReferencePtr<IServiceAgentProxy>, kMaxThreads> m_agents;
  std::pair<std::string, std::string> m_agentRequest;  // the agent's verb and body as the server read them
  bool m_agentsRead = false;                           // the first agent read the status through the channel

  SSetUp() {
    int port = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&m_service);
    m_server = builder.BuildAndStart();
    if (m_server && port > 0) {
      const std::string target = "127.0.0.1:" + std::to_string(port);
      m_shared = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
      for (auto& channel : m_perThread) {
        // A local subchannel pool: a connection of its own, not the process-wide one.
        grpc::ChannelArguments arguments;
        arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
        channel = grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments);
      }
    }

    Channel::SChannelOptions options;
    options.m_maxInFlight = kMaxThreads;
    options.m_endpoints = {m_http.Url()};
    m_channel =
        std::make_unique<Channel::CChannel>(Channel::SAgentExports{&::Bind, &::InvokeMessage, nullptr}, options);
    IOC::CContainer container;
    for (int i = 0; i < kMaxThreads; ++i) {
      const std::string name = AgentName(i);
      if (!container.IsDefined(name.c_str()))
        container.DefineObject(name.c_str(), "CServiceAgentStatus", Workflow::CCommandProcessor::Create("bench"));
      m_channel->Bind(Cb::Utf8ToWide(name).c_str(), Channel::EAgentKind::eStatus);
      m_agents[static_cast<std::size_t>(i)] =
          CbDynamicCast<IServiceAgentProxy>(container.GetObjectByName(name.c_str(), 0));
    }
    // The agent's request text, for the gRPC request to carry the same bytes.
    m_agentsRead = m_agents[0] && benchreplies::IsTheStatus(m_agents[0]->Request(nullptr));
    m_agentRequest = m_http.FirstRequest();
  }
  ~SSetUp() {
    m_channel.reset();
    if (m_server) m_server->Shutdown(std::chrono::system_clock::now() + kDeadline);
  }
};

SSetUp& SetUp() {
  static SSetUp setUp;
  return setUp;
}

// One status request through the channel, read by the agent.
bool ThroughChannel(IServiceAgentProxy& agent) { return benchreplies::IsTheStatus(agent.Request(nullptr)); }

// One unary call, its reply read into a CDtoStatus as the agent reads it.
bool ThroughGrpc(benchgrpc::StatusService::Stub& stub, const benchgrpc::StatusRequest& request) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + kDeadline);
  // A connection attempt that fails is tried again within the deadline, as the
  // channel's are, rather than failing the call at once.
  context.set_wait_for_ready(true);
  benchgrpc::StatusReply reply;
  if (!stub.GetStatus(&context, request, &reply).ok()) return false;
  std::wstring text;
  if (!Cb::TryUtf8ToWide(reply.xml(), text)) return false;
  Dto::CDtoStatus status;
  CMessageSerialize::Deserialize(text.c_str(), &status);
  return benchreplies::IsTheStatus(&status);
}

void BM_GrpcStatus_Library(benchmark::State& state) {
  IServiceAgentProxy* const agent = SetUp().m_agents[static_cast<std::size_t>(state.thread_index())].get();
  // One request before timing: the connection is open, as gRPC's is.
  if (!agent || !ThroughChannel(*agent)) return state.SkipWithError("the status agent read no status");
  TimeEachRequest(
      state, [&] { return ThroughChannel(*agent); }, "the status agent read no status");
}

// The gRPC calls of this thread on `channel`, through a stub of its own, each
// carrying what this thread's agent sends through the channel.
void CallGrpc(benchmark::State& state, const std::shared_ptr<grpc::Channel>& channel) {
  if (!channel || !SetUp().m_agentsRead) return state.SkipWithError("no gRPC server or no agent request");
  benchgrpc::StatusRequest request;
  request.set_verb(SetUp().m_agentRequest.first);
  request.set_xml(SetUp().m_agentRequest.second);
  request.set_agent(AgentName(state.thread_index()));
  const auto stub = benchgrpc::StatusService::NewStub(channel);
  // One call before timing: the channel is connected.
  if (!ThroughGrpc(*stub, request)) return state.SkipWithError("the gRPC reply did not read");
  TimeEachRequest(
      state, [&] { return ThroughGrpc(*stub, request); }, "the gRPC reply did not read");
}

void CallGrpcPerThread(benchmark::State& state) {
  CallGrpc(state, SetUp().m_perThread[static_cast<std::size_t>(state.thread_index())]);
}

void BM_GrpcStatus_Bare(benchmark::State& state) { CallGrpcPerThread(state); }
void BM_GrpcPerThread_Library(benchmark::State& state) { CallGrpcPerThread(state); }
void BM_GrpcPerThread_Bare(benchmark::State& state) { CallGrpc(state, SetUp().m_shared); }

BENCHMARK(BM_GrpcStatus_Library)->Threads(1)->Threads(4)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_GrpcStatus_Bare)->Threads(1)->Threads(4)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_GrpcPerThread_Library)->Threads(1)->Threads(4)->Threads(kMaxThreads)->UseRealTime();
BENCHMARK(BM_GrpcPerThread_Bare)->Threads(1)->Threads(4)->Threads(kMaxThreads)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  SetUp();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
