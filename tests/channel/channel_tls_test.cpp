// The channel over TLS against a loopback test service with throwaway
// certificates: a verified exchange, and each refusal an error reply whose
// cause the counters and the log name.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "channeltestsupport.h"
#include "ctestcertificates.h"

using namespace channeltest;
using Channel::CChannel;
using Channel::EAgentKind;
using Channel::ECause;

namespace {

// Certificates are given by name and turned into file paths through Cert and Key when the test
// runs.
struct STlsCase {
  const char* m_name;
  const char* m_serverCert;  // of CTestCertificates
  bool m_requireClientCert;  // signed by "ca"
  const char* m_clientCert;  // null: none
  const char* m_trusted;     // the CA file the channel trusts; null: the system's store
  std::optional<ECause> m_cause;
};

// Each refusal differs from one of the two working rows in a single thing, so the cause can be
// pinned on it. For example, "wronghost" is checked against the trusted "ca" and must fail by its
// name, not by its issuer.
const STlsCase kTlsCases[] = {
    {"a verified exchange", "server", false, nullptr, "ca", std::nullopt},
    {"a certificate of a CA the system does not know", "server", false, nullptr, nullptr, ECause::eCertificate},
    {"a certificate of another CA than the one trusted", "server", false, nullptr, "otherca", ECause::eCertificate},
    {"a certificate for another host name", "wronghost", false, nullptr, "ca", ECause::eHostName},
    {"an expired certificate", "expired", false, nullptr, "ca", ECause::eCertificate},
    {"mutual TLS", "server", true, "client", "ca", std::nullopt},
    {"no client certificate where one is required", "server", true, nullptr, "ca", ECause::eTlsHandshake},
    {"a client certificate of another CA", "server", true, "otherclient", "ca", ECause::eTlsHandshake},
};

// The certificates are made once for the suite and shared, as the tests only read them. The fake
// agents hold state from calls and are reset before each test.
class ChannelTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ms_certificates = std::make_unique<testsupport::CTestCertificates>(); }
  static void TearDownTestSuite() { ms_certificates.reset(); }
  void SetUp() override { CFakeAgents::Instance().Reset(); }

  static std::unique_ptr<testsupport::CTestCertificates> ms_certificates;
};
std::unique_ptr<testsupport::CTestCertificates> ChannelTlsTest::ms_certificates;

// Each row gets its own server and channel, so no connection or counter carries over from one row
// to another.
TEST_F(ChannelTlsTest, VerifiesTheServerAndItsNameAndShowsItsOwnCertificateWhenAsked) {
  const testsupport::CTestCertificates& certs = *ms_certificates;
  for (const STlsCase& row : kTlsCases) {
    SCOPED_TRACE(row.m_name);
    CFakeAgents::Instance().Reset();
    // The last member names the CA for client certificates; an empty string stands for a server
    // that does not ask for one. The server receives this object by pointer, so it is declared
    // first and outlives the server.
    const CScriptedHttpServer::STls tls{certs.Cert(row.m_serverCert), certs.Key(row.m_serverCert),
                                        row.m_requireClientCert ? certs.Cert("ca") : std::string()};
    CScriptedHttpServer server(testsupport::AnswerEach(EchoReply), 0, &tls);
    CLogLines log;
    Channel::SChannelOptions options = OptionsFor({server.Url()}, &log);
    // With one attempt, a refused handshake is counted once and under one cause.
    options.m_maxAttempts = 1;
    if (row.m_trusted) options.m_caFile = certs.Cert(row.m_trusted);
    if (row.m_clientCert) {
      options.m_clientCertFile = certs.Cert(row.m_clientCert);
      options.m_clientKeyFile = certs.Key(row.m_clientCert);
      // A marker text: the check at the end of the loop body looks for it in the log, after
      // successful exchanges as well as refused ones.
      options.m_clientKeyPassphrase = "not-in-any-log";
    }
    CChannel channel(CFakeAgents::Exports(), options);
    channel.Bind(L"host.server", EAgentKind::eServer);
    const CFakeAgents::SDelivery reply = CFakeAgents::Instance().CallOnce(L"host.server", L"<q/>");
    const Channel::SChannelCounters counters = channel.GetCounters(EAgentKind::eServer);
    if (!row.m_cause) {
      EXPECT_EQ(reply.m_xml, EchoedXml(L"<q/>")) << log.All();
      EXPECT_EQ(counters.m_replies, 1u);
    } else {
      // These causes share one error id, so the counters and the log have to tell which refusal it
      // was.
      EXPECT_EQ(reply.ErrorId(), Channel::kChannelErrorId);
      EXPECT_EQ(std::string(NameOf(CountedCause(Channel::SChannelCounters{}, counters))),
                Channel::CauseName(*row.m_cause))
          << log.All();
      EXPECT_TRUE(log.Contains(Channel::CauseName(*row.m_cause))) << log.All();
    }
    EXPECT_FALSE(log.Contains("not-in-any-log"));
  }
}

// Uses mutual TLS, where both sides have proved themselves in the handshake. Twenty requests over
// one accepted connection show that it is not repeated for each request.
TEST_F(ChannelTlsTest, KeepsTheVerifiedConnectionForTheNextRequests) {
  const testsupport::CTestCertificates& certs = *ms_certificates;
  const CScriptedHttpServer::STls tls{certs.Cert("server"), certs.Key("server"), certs.Cert("ca")};
  CScriptedHttpServer server(testsupport::AnswerEach(EchoReply), 0, &tls);
  Channel::SChannelOptions options = OptionsFor({server.Url()});
  options.m_caFolder = certs.Folder().string();  // a folder without hashes: the file decides
  options.m_caFile = certs.Cert("ca");
  options.m_clientCertFile = certs.Cert("client");
  options.m_clientKeyFile = certs.Key("client");
  CChannel channel(CFakeAgents::Exports(), options);
  channel.Bind(L"host.server", EAgentKind::eServer);
  for (int i = 0; i < 20; ++i) {
    // The body differs in each round, from "round 0" to "round 19", so a reply left over from an
    // earlier round would not match.
    const std::wstring body = L"round " + std::to_wstring(i);
    EXPECT_EQ(CFakeAgents::Instance().CallOnce(L"host.server", body).m_xml, EchoedXml(body));
  }
  EXPECT_EQ(server.Accepted(), 1);
}

}  // namespace
