/*
 * Turns a host's options, or a discovery record, into a running CChannelCore and connects agents
 * to it. Both constructors check the options, start the process-wide HTTP client, build the server
 * URLs and read the PEM files before the core exists, so unusable input throws with nothing bound.
 * Bind takes a slot from CCallbackSlots and hands its function to the agents library; from then on
 * requests go from the slot straight to the core, not through CChannel. The destructor must stop
 * the core first and release the slots after it.
 */
#include "channel/cchannel.h"

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <type_traits>
#include <vector>

#include "base/cbtext.h"
#include "ccallbackslots.h"
#include "cchannelcore.h"
#include "channel/cchannelerror.h"
#include "serviceagent/serviceagent.h"

// The channel's function types are those of the agents library.
static_assert(std::is_same_v<Channel::SAgentExports::BindFunction, BindFunction>);
// A signature that drifts from the agents library's stops the build here instead of being called
// through a mismatched pointer.
static_assert(std::is_same_v<Channel::SAgentExports::InvokeMessageFunction, InvokeMessageFunction>);
static_assert(std::is_same_v<Channel::SAgentExports::GetDiscoveryDataFunction, GetDiscoveryDataFunction>);
static_assert(std::is_same_v<Channel::SAgentExports::CallbackFunction, IServiceAgentProxy::CallbackFunction>);

namespace Channel {

namespace {

constexpr std::chrono::milliseconds kDefaultDeadline{5000};

// Runs curl_global_init once per process, even when channels are built on several threads. The
// result stays in a static, so after a failure each later channel throws the same error without
// another try.
void InitialiseHttpClient() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) throw CChannelError(std::string("the HTTP client does not start: ") + curl_easy_strerror(code));
}

// A PEM file's text, read once; CChannelError naming `what` when it cannot be read.
std::string ReadPem(const std::string& path, const char* what) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CChannelError(std::string(what) + " \"" + path + "\" cannot be read");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the PEM marker is looked for, which catches an empty or binary file early; whether the
  // content parses is not checked here.
  if (in.bad() || text.find("-----BEGIN ") == std::string::npos)
    throw CChannelError(std::string(what) + " \"" + path + "\" is not PEM");
  return text;
}

// Holds the checks both constructors share. m_maxQueued is not among them: 0 is valid and means
// that a request finding no free place is answered busy at once.
void CheckOptions(const SAgentExports& exports, const SChannelOptions& options) {
  if (!exports.m_bind || !exports.m_invokeMessage) throw CChannelError("the exports Bind and InvokeMessage are needed");
  if (options.m_maxInFlight == 0) throw CChannelError("m_maxInFlight must be at least 1");
  if (options.m_maxAttempts == 0) throw CChannelError("m_maxAttempts must be at least 1");
  if (options.m_maxReplyBytes == 0) throw CChannelError("m_maxReplyBytes must be at least 1");
  if (options.m_deadline.count() < 0) throw CChannelError("m_deadline must not be negative");
  if (options.m_backoffInitial.count() < 0 || options.m_backoffMax < options.m_backoffInitial)
    throw CChannelError("the back-off must be 0 <= m_backoffInitial <= m_backoffMax");
  // The two empty() results differ exactly when one file is named without the other.
  if (options.m_clientCertFile.empty() != options.m_clientKeyFile.empty())
    throw CChannelError("a client certificate needs its key, and a key its certificate");
}

STlsMaterial ReadTls(const SChannelOptions& options) {
  STlsMaterial tls;
  if (!options.m_caFile.empty()) tls.m_caPem = ReadPem(options.m_caFile, "the CA file");
  if (!options.m_caFolder.empty()) {
    // With an error code passed in, a missing path makes is_directory return false instead of
    // throwing, so the host gets a CChannelError.
    std::error_code error;
    if (!std::filesystem::is_directory(options.m_caFolder, error))
      throw CChannelError("the CA folder \"" + options.m_caFolder + "\" is not a folder");
    tls.m_caFolder = options.m_caFolder;
  }
  if (!options.m_clientCertFile.empty()) {
    tls.m_clientCertPem = ReadPem(options.m_clientCertFile, "the client certificate");
    tls.m_clientKeyPem = ReadPem(options.m_clientKeyFile, "the client key");
    tls.m_keyPassphrase = options.m_clientKeyPassphrase;
  }
  return tls;
}

// "scheme://address:port" for an address of the discovery record.
std::string RecordUrl(const std::string& scheme, const char16_t (&address)[20], std::uint32_t port, const char* what) {
  std::wstring wide;
  // An address that fills all 20 units has no terminator, so the array's bound must end the loop
  // as well.
  for (const char16_t unit : address) {
    if (unit == 0) break;
    wide.push_back(static_cast<wchar_t>(unit));
  }
  const std::string text = Cb::WideToUtf8(wide);
  if (text.empty()) throw CChannelError(std::string("the discovery record has no ") + what + " address");
  if (port == 0 || port > 65535)
    throw CChannelError(std::string("the discovery record's ") + what + " port is not 1-65535");
  // A colon marks an IPv6 address; the brackets keep its colons apart from the one before the
  // port.
  const bool ipv6 = text.find(':') != std::string::npos;
  return scheme + "://" + (ipv6 ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

}  // namespace

CChannelError::CChannelError(const std::string& what) : std::runtime_error(what) {}
CChannelError::~CChannelError() = default;

// The switch has no default, so compilers can warn when an ECause value is added without a name;
// "unknown" is left for a value outside the enum. The text goes into the log and into the error
// reply the agent receives.
const char* CauseName(ECause cause) noexcept {
  switch (cause) {
    case ECause::eConnectRefused: return "connect refused";
    case ECause::eConnectFailed: return "connect failed";
    case ECause::eConnectionLost: return "connection lost";
    case ECause::eTlsHandshake: return "tls handshake";
    case ECause::eCertificate: return "certificate";
    case ECause::eHostName: return "host name";
    case ECause::eTimeOut: return "time-out";
    case ECause::eHttpStatus: return "http status";
    case ECause::eReplyTooLarge: return "reply too large";
    case ECause::eMismatchedReply: return "mismatched reply";
    case ECause::eMalformedReply: return "malformed reply";
    case ECause::eBusy: return "busy";
    case ECause::eStopped: return "stopped";
    case ECause::eDiscovery: return "discovery";
    case ECause::eInternal: return "internal";
  }
  return "unknown";
}

const char* PathName(EAgentKind kind) noexcept {
  switch (kind) {
    case EAgentKind::eDateTime: return "datetime";
    case EAgentKind::eStatus: return "status";
    case EAgentKind::eServer: return "server";
    case EAgentKind::ePatientManager: return "patientmanager";
    case EAgentKind::ePatientData: return "patientdata";
    case EAgentKind::ePatientDataList: return "patientdatalist";
  }
  return "unknown";
}

// Everything needed from the options is read before the last line moves them into the core. The
// URLs keep their order, since endpoints are tried in it.
CChannel::CChannel(const SAgentExports& exports, SChannelOptions options) {
  CheckOptions(exports, options);
  if (options.m_endpoints.empty()) throw CChannelError("the endpoint list is empty");
  InitialiseHttpClient();
  SServerSource source;
  for (const std::string& url : options.m_endpoints)
    source.m_endpoints.push_back(SEndpointUrl::Parse(url, options.m_allowPlainHttpBeyondLoopback));
  STlsMaterial tls = ReadTls(options);
  const std::chrono::milliseconds deadline = options.m_deadline.count() > 0 ? options.m_deadline : kDefaultDeadline;
  m_core = std::make_unique<CChannelCore>(exports, std::move(options), std::move(tls), source, deadline);
}

CChannel::CChannel(const SAgentExports& exports, const SDiscoveryData& record, SChannelOptions options) {
  CheckOptions(exports, options);
  if (options.m_discoveryScheme != "https" && options.m_discoveryScheme != "http")
    throw CChannelError("m_discoveryScheme must be https or http");
  InitialiseHttpClient();
  SServerSource source;
  const bool plainBeyond = options.m_allowPlainHttpBeyondLoopback;
  // Automatic mode leaves m_endpoints empty and passes on only the discovery server's URL. The
  // record's own server address is not read then, so it may be empty.
  if (record.m_serverModeIsAuto) {
    source.m_automatic = true;
    source.m_discovery = SEndpointUrl::Parse(RecordUrl(options.m_discoveryScheme, record.m_discoveryServerAddress,
                                                       record.m_discoveryServerPort, "discovery server"),
                                             plainBeyond);
  } else {
    source.m_endpoints.push_back(SEndpointUrl::Parse(
        RecordUrl(options.m_discoveryScheme, record.m_serverAddress, record.m_serverPort, "server"), plainBeyond));
  }
  STlsMaterial tls = ReadTls(options);
  std::chrono::milliseconds deadline = options.m_deadline;
  // The options win over the record, and the record over the default: options 0 and record 3000
  // give 3000 ms, both 0 give 5000 ms.
  if (deadline.count() == 0) deadline = std::chrono::milliseconds(record.m_serverTimeout);
  if (deadline.count() == 0) deadline = kDefaultDeadline;
  m_core = std::make_unique<CChannelCore>(exports, std::move(options), std::move(tls), source, deadline);
}

// The record lives only for this call: the constructor turns it into URLs and a deadline and keeps
// no reference to it.
std::unique_ptr<CChannel> CChannel::FromDiscoveryData(const SAgentExports& exports, SChannelOptions options) {
  if (!exports.m_getDiscoveryData) throw CChannelError("the export GetDiscoveryData is needed");
  SDiscoveryData record{};
  if (!exports.m_getDiscoveryData(&record))
    throw CChannelError("GetDiscoveryData: a discovery parameter is missing or wrong");
  return std::make_unique<CChannel>(exports, record, std::move(options));
}

CChannel::~CChannel() {
  // Release spins until no call is inside the slot. Stopping first makes those calls end soon;
  // without it, one could hold the destructor for its whole deadline. The core itself is destroyed
  // after this body, when no callback can reach it.
  m_core->Stop();
  for (const std::size_t slot : m_slots) CCallbackSlots::Release(slot);
}

// A null name is treated as an empty one and refused. Binding the same name twice takes a second
// slot, and the first stays taken until the channel is destroyed.
void CChannel::Bind(const TCHAR* objectName, EAgentKind kind) {
  const std::wstring wideName = objectName ? objectName : L"";
  const std::string name = Cb::WideToUtf8(wideName);
  // The name travels in a header line.
  if (name.empty() ||
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    throw CChannelError("the agent name \"" + name + "\" is empty or holds a control character");
  std::size_t slot = 0;
  // The slot must be live before the library learns of the function, because an agent may call it
  // as soon as m_bind has it.
  const SAgentExports::CallbackFunction callback = CCallbackSlots::Assign(*m_core, wideName, name, kind, slot);
  if (!callback) throw CChannelError("no callback left for " + name + ": the process's 64 are bound");
  bool bound = false;
  // Whether m_bind throws or returns false, the slot goes back; otherwise each failed try would
  // use up one of the process's 64.
  try {
    bound = m_core->Exports().m_bind(wideName.c_str(), callback);
  } catch (...) {
    CCallbackSlots::Release(slot);
    throw;
  }
  if (!bound) {
    CCallbackSlots::Release(slot);
    throw CChannelError("Bind finds no agent " + name);
  }
  m_slots.push_back(slot);
  m_core->Log().Write(ELogLevel::eDebug, "bound " + name + " to POST /agent/" + PathName(kind));
}

// The position is the kind: objectNames[0] is bound as eDateTime, objectNames[5] as
// ePatientDataList. When one Bind throws, the agents before it stay bound.
void CChannel::BindAll(const TCHAR* const (&objectNames)[kAgentKindCount]) {
  for (std::size_t i = 0; i < kAgentKindCount; ++i) Bind(objectNames[i], static_cast<EAgentKind>(i));
}

// The slots stay assigned, so agents calling after this still get their "stopped" reply until the
// channel is destroyed.
void CChannel::Stop() { m_core->Stop(); }

// The core takes a pointer so that null can mean all kinds; it is used only during the call.
SChannelCounters CChannel::GetCounters(EAgentKind kind) const { return m_core->GetCounters(&kind); }

SChannelCounters CChannel::GetCounters() const { return m_core->GetCounters(nullptr); }

SChannelLoad CChannel::GetLoad() const { return m_core->GetLoad(); }

std::string CChannel::DescribeEndpoints() const { return m_core->DescribeEndpoints(); }

}  // namespace Channel
