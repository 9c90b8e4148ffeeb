// The reference service over HTTPS against clients of the tests' own: a
// throwaway CA, server and client certificates made by the openssl command
// when the tests run, in a temporary folder removed after.

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serviceprocess.h"

namespace ServiceTest {
namespace {

namespace fs = std::filesystem;

// Written to a file for openssl and the service to read, and searched for in the service's log
// afterwards.
constexpr char kPassphrase[] = "correct horse battery staple";

// Runs `command` in `dir`; true when it succeeded.
bool RunIn(const fs::path& dir, const std::string& command) {
  // The command runs inside `dir`, so it can use bare file names. Each run overwrites openssl.log,
  // which therefore shows the last command only. The folder's name must not contain a single
  // quote.
  return std::system(("cd '" + dir.string() + "' && " + command + " >openssl.log 2>&1").c_str()) == 0;
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// openssl is started.
void Write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// A CA named `ca`, and a certificate `name` it signs with the extensions `extensions`.
bool MakeCa(const fs::path& dir, const std::string& ca) {
  // Signs itself and may sign certificates, as its key usage says. "-nodes" leaves the key
  // unencrypted, so openssl asks for no passphrase.
  return RunIn(dir, "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " + ca +
                        ".key -out " + ca + ".pem -subj '/CN=" + ca +
                        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
}

bool MakeCertificate(const fs::path& dir, const std::string& ca, const std::string& name,
                     const std::string& extensions) {
  // The signing step takes its extensions from this file, so they are written first, one to a
  // line.
  Write(dir / (name + ".ext"), "basicConstraints=CA:FALSE\n" + extensions);
  // The first command makes the key and a signing request; the second has the CA sign that
  // request. A failure of the first skips the second.
  return RunIn(dir, "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + name +
                        ".key -out " + name + ".csr -subj '/CN=" + name + "'") &&
         RunIn(dir, "openssl x509 -req -in " + name + ".csr -CA " + ca + ".pem -CAkey " + ca +
                        ".key -CAcreateserial -days 2 -out " + name + ".pem -extfile " + name + ".ext");
}

// What a TLS client got: whether its handshake completed and the reply's status (0: none).
struct STlsOutcome {
  // Kept apart from the status, because a handshake can complete on this side and still be
  // followed by no reply.
  bool m_handshake = false;
  int m_status = 0;
  std::string m_reply;
};

// A request over TLS from a client that trusts `ca`, checks the server's
// address against its certificate, and shows `certificate` when not empty.
STlsOutcome Exchange(int port, const fs::path& ca, const fs::path& certificate = {}, const fs::path& key = {}) {
  STlsOutcome outcome;
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  // Makes the handshake fail unless the server's certificate leads to `ca`, the one authority
  // loaded here.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  EXPECT_EQ(SSL_CTX_load_verify_locations(context, ca.c_str(), nullptr), 1);
  if (!certificate.empty()) {
    EXPECT_EQ(SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM), 1);
  }
  // Supplies the connected socket and its time-outs, which bound the TLS calls too. It keeps
  // ownership of the descriptor: SSL_free does not close it.
  CRawClient tcp(port);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, tcp.GetFd());
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
  outcome.m_handshake = tcp.IsConnected() && SSL_connect(ssl) == 1;
  if (outcome.m_handshake) {
    // "Connection: close" has the server end the stream after its reply; the read loop below goes
    // on until that end and would otherwise wait for the time-out.
    const std::string request = Request("/agent/server", "Connection: close\r\nX-Request-Id: tls-1\r\n");
    if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
      char buffer[16 * 1024];
      int got = 0;
      while ((got = SSL_read(ssl, buffer, sizeof(buffer))) > 0) outcome.m_reply.append(buffer, got);
    }
    // In "HTTP/1.1 200" the status starts at position 9. With no reply, or one that starts
    // differently, it stays 0.
    if (outcome.m_reply.rfind("HTTP/1.1 ", 0) == 0) outcome.m_status = std::stoi(outcome.m_reply.substr(9, 3));
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  // A refused handshake leaves entries in this thread's OpenSSL error queue, which the next
  // exchange must not inherit.
  ERR_clear_error();
  return outcome;
}

// The certificates are made once and shared by the tests, which only read them. SetUp fails each
// test at its start if making them failed.
class TlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A write to a connection the service refused must fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    // The process id keeps test programs that run at the same time in separate folders.
    s_dir = fs::temp_directory_path() / ("sa-tls-test-" + std::to_string(::getpid()));
    fs::create_directories(s_dir);
    Write(s_dir / "passphrase.txt", std::string(kPassphrase) + "\n");
    // The order matters: the CAs come before the certificates they sign, and the server's key
    // before its encrypted copy. The first failure stops the chain and leaves s_made false.
    // "otherca" exists to sign a client certificate that is sound in itself but not from the CA
    // the service is told to trust.
    s_made = MakeCa(s_dir, "ca") && MakeCa(s_dir, "otherca") &&
             MakeCertificate(s_dir, "ca", "server",
                             "subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n") &&
             MakeCertificate(s_dir, "ca", "client", "extendedKeyUsage=clientAuth\n") &&
             MakeCertificate(s_dir, "otherca", "otherclient", "extendedKeyUsage=clientAuth\n") &&
             RunIn(s_dir,
                   "openssl pkcs8 -topk8 -v2 aes-256-cbc -in server.key -out server-encrypted.key "
                   "-passout file:passphrase.txt");
  }
  static void TearDownTestSuite() {
    // A folder that cannot be removed is no reason to fail the tests.
    std::error_code ignored;
    fs::remove_all(s_dir, ignored);
  }
  void SetUp() override { ASSERT_TRUE(s_made) << "openssl could not make the certificates in " << s_dir; }

  static fs::path File(const char* name) { return s_dir / name; }

  static inline fs::path s_dir;
  static inline bool s_made = false;
};

struct STlsRow {
  const char* m_what;
  std::vector<std::string> m_serviceOptions;  // beyond the certificate; file names in the folder
  // Varies by row, while the certificate is server.pem in all of them; the encrypted key is the
  // same key in another form.
  const char* m_key;                          // the service's key file
  const char* m_clientCertificate;            // empty: none shown
  bool m_served;
};

TEST_F(TlsTest, AVerifiedClientIsServedAndOthersAreRefusedBeforeAnyRequest) {
  const STlsRow rows[] = {
      {"no client certificate asked", {}, "server.key", "", true},
      {"a client certificate of the client CA", {"--client-ca", "ca.pem"}, "server.key", "client", true},
      {"no client certificate shown", {"--client-ca", "ca.pem"}, "server.key", "", false},
      {"a client certificate of another CA", {"--client-ca", "ca.pem"}, "server.key", "otherclient", false},
      {"an encrypted key and its passphrase",
       {"--tls-key-password-file", "passphrase.txt"},
       "server-encrypted.key",
       "",
       true},
  };
  for (const STlsRow& row : rows) {
    SCOPED_TRACE(row.m_what);
    std::vector<std::string> options = {"--tls-cert", File("server.pem").string(), "--tls-key",
                                        File(row.m_key).string()};
    for (const std::string& option : row.m_serviceOptions) {
      // A dot marks a file name: "ca.pem" gets the folder put in front, while "--client-ca" is
      // passed on as it is.
      options.push_back(option.find('.') != std::string::npos ? File(option.c_str()).string() : option);
    }
    CServiceProcess service(options);
    ASSERT_TRUE(service.HasStarted()) << service.ReadLog();
    const std::string client = row.m_clientCertificate;
    const STlsOutcome outcome = client.empty()
                                    ? Exchange(service.GetPort(), File("ca.pem"))
                                    : Exchange(service.GetPort(), File("ca.pem"), File((client + ".pem").c_str()),
                                               File((client + ".key").c_str()));
    // The service is stopped before its log is read, so that the request line, if there is one, is
    // already in it.
    EXPECT_EQ(service.Signal(SIGINT), 0) << service.ReadLog();
    const std::string log = service.ReadLog();
    if (row.m_served) {
      EXPECT_TRUE(outcome.m_handshake);
      EXPECT_EQ(outcome.m_status, 200) << outcome.m_reply;
      EXPECT_NE(outcome.m_reply.find("X-Request-Id: tls-1\r\n"), std::string::npos);
      EXPECT_NE(outcome.m_reply.find("<Dto.CDtoTalvorServer>"), std::string::npos);
      // Request sends an empty body by default, hence 0 B.
      EXPECT_NE(log.find("POST /agent/server - 0 B -> 200"), std::string::npos) << log;
    } else {
      // Under TLS 1.3 the client may finish its side of the handshake before
      // the server's refusal arrives; no reply comes either way.
      EXPECT_EQ(outcome.m_status, 0) << outcome.m_reply;
      // No request line at all: the client was turned away before the service took a request from
      // it.
      EXPECT_EQ(log.find("POST "), std::string::npos) << log;
    }
    EXPECT_NE(log.find("listening on https://127.0.0.1:"), std::string::npos) << log;
    // Checked for served and refused clients alike: neither key text nor the passphrase may reach
    // the log.
    EXPECT_EQ(log.find("PRIVATE KEY"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassphrase), std::string::npos) << log;
  }
}

TEST_F(TlsTest, AKeyThatDoesNotMatchOrAMissingFileStopsTheStart) {
  // In turn: a valid key that belongs to another certificate, a file that does not exist, and the
  // right key encrypted but given without its passphrase file. The last must end the start with an
  // error, not wait for someone to type the passphrase.
  const std::vector<std::string> rows[] = {
      {"--tls-cert", File("server.pem").string(), "--tls-key", File("client.key").string()},
      {"--tls-cert", File("server.pem").string(), "--tls-key", File("nosuch.key").string()},
      {"--tls-cert", File("server.pem").string(), "--tls-key", File("server-encrypted.key").string()},
  };
  for (const std::vector<std::string>& row : rows) {
    // The fourth entry is the key's path, the only one that differs between the rows.
    SCOPED_TRACE(row[3]);
    CServiceProcess service(row);
    EXPECT_FALSE(service.HasStarted());
    // The constructor has normally seen the exit already, in which case this returns the code it
    // stored.
    EXPECT_EQ(service.WaitForExit(), 1) << service.ReadLog();
    EXPECT_EQ(service.ReadLog().find("PRIVATE KEY"), std::string::npos);
  }
}

}  // namespace
}  // namespace ServiceTest
