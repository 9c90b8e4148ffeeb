// libcurl as the channel links it (target sa_curl): Debian's, with OpenSSL, on Linux; on
// Windows the static library built from Debian's curl sources with Schannel. Plain HTTP against
// a one-connection server of the test's own; HTTPS against `openssl s_server` with a CA made when
// the test runs (tls-server.sh), which a Windows build starts through Wine.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "base/cbdynamiclibrary.h"

#include "testsockets.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Only detects a hang: a test that waits this long aborts.
constexpr auto kHangLimit = 120s;

namespace sockets = testsupport::sockets;

[[noreturn]] void AbortOnHang(const char* what) {
  std::fprintf(stderr, "hang: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// curl, once per program.
class CCurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    std::printf("%s\n", curl_version());
  }
  void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new CCurlEnvironment);

// Serves one connection on 127.0.0.1, on a thread of its own: reads the request head, sends
// the fixed reply, closes. The destructor stops and joins the thread.
class COneReplyServer {
 public:
  explicit COneReplyServer(std::string reply) : m_reply(std::move(reply)) {
    int port = 0;
    m_listener = sockets::ListenLoopback(0, 1, port);
    if (m_listener == sockets::kNoSocket) return;
    m_port = static_cast<unsigned short>(port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~COneReplyServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != sockets::kNoSocket) sockets::Close(m_listener);
  }
  COneReplyServer(const COneReplyServer&) = delete;
  COneReplyServer& operator=(const COneReplyServer&) = delete;

  // 0 when no listening socket could be made.
  unsigned short Port() const { return m_port; }

  // The request head as it arrived; waits for the connection to be served.
  std::string Request() {
    if (m_thread.joinable()) m_thread.join();
    return m_request;
  }

 private:
  // Waits for `socket` to be readable in slices, so that the destructor can stop it.
  bool Readable(sockets::Socket socket, std::chrono::steady_clock::time_point giveUp) const {
    while (!m_stop) {
      if (sockets::WaitFor(socket, false, 100) > 0) return true;
      if (std::chrono::steady_clock::now() > giveUp) AbortOnHang("the loopback server's client");
    }
    return false;
  }

  void Serve() {
    const auto giveUp = std::chrono::steady_clock::now() + kHangLimit;
    if (!Readable(m_listener, giveUp)) return;
    const sockets::Socket client = sockets::Accept(m_listener);
    if (client == sockets::kNoSocket) return;
    char buffer[4096];
    while (m_request.find("\r\n\r\n") == std::string::npos && m_request.size() < 65536 && Readable(client, giveUp)) {
      const int received = sockets::Receive(client, buffer, sizeof(buffer));
      if (received <= 0) break;
      m_request.append(buffer, static_cast<size_t>(received));
    }
    std::string_view rest = m_reply;
    while (!rest.empty()) {
      const int sent = sockets::Send(client, rest.data(), static_cast<int>(rest.size()));
      if (sent <= 0) break;
      rest.remove_prefix(static_cast<size_t>(sent));
    }
    sockets::Close(client);
  }

  const sockets::CSocketLibrary m_library;
  std::string m_reply;
  sockets::Socket m_listener = sockets::kNoSocket;
  unsigned short m_port = 0;
  std::atomic<bool> m_stop{false};
  std::string m_request;
  std::thread m_thread;
};

struct SFetched {
  CURLcode m_code = CURLE_OK;
  long m_status = 0;
  std::string m_body;
  std::string m_error;
};

size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// One request on a handle of its own; `configure` adds options.
SFetched Fetch(const std::string& url, const std::function<void(CURL*)>& configure = {}) {
  SFetched fetched;
  CURL* handle = curl_easy_init();
  if (!handle) {
    fetched.m_code = CURLE_FAILED_INIT;
    return fetched;
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &fetched.m_body);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // A proxy from the environment would take loopback traffic elsewhere.
  curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(kHangLimit).count()));
  if (configure) configure(handle);
  fetched.m_code = curl_easy_perform(handle);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &fetched.m_status);
  fetched.m_error = error[0] ? error : curl_easy_strerror(fetched.m_code);
  curl_easy_cleanup(handle);
  if (fetched.m_code == CURLE_OPERATION_TIMEDOUT) AbortOnHang(url.c_str());
  return fetched;
}

bool HasProtocol(const curl_version_info_data* info, std::string_view name) {
  for (auto protocol = info->protocols; *protocol; ++protocol) {
    if (name == *protocol) return true;
  }
  return false;
}

#ifdef _WIN32
size_t ProtocolCount(const curl_version_info_data* info) {
  size_t count = 0;
  for (auto protocol = info->protocols; *protocol; ++protocol) ++count;
  return count;
}
#endif

TEST(CurlBuild, HasWhatTheChannelNeedsAndNothingMoreOnWindows) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(HasProtocol(info, "http"));
  EXPECT_TRUE(HasProtocol(info, "https"));
  EXPECT_TRUE(info->features & CURL_VERSION_SSL);
  // Name resolution on a thread, so that time-outs hold while a name is looked up.
  EXPECT_TRUE(info->features & CURL_VERSION_ASYNCHDNS);
  EXPECT_TRUE(info->features & CURL_VERSION_THREADSAFE);
  ASSERT_NE(info->ssl_version, nullptr);
#ifdef _WIN32
  EXPECT_STREQ(info->ssl_version, "Schannel");
  EXPECT_EQ(ProtocolCount(info), 2u);
  EXPECT_FALSE(info->features & CURL_VERSION_LIBZ);
  EXPECT_FALSE(info->features & CURL_VERSION_BROTLI);
  EXPECT_FALSE(info->features & CURL_VERSION_ZSTD);
  EXPECT_FALSE(info->features & CURL_VERSION_IDN);
  EXPECT_FALSE(info->features & CURL_VERSION_PSL);
  EXPECT_TRUE(info->features & CURL_VERSION_UNICODE);
  // No CA file or folder of the build machine is built in.
  CURL* handle = curl_easy_init();
  ASSERT_NE(handle, nullptr);
  const char* caFile = "unset";
  const char* caFolder = "unset";
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_CAINFO, &caFile), CURLE_OK);
  EXPECT_EQ(curl_easy_getinfo(handle, CURLINFO_CAPATH, &caFolder), CURLE_OK);
  EXPECT_EQ(caFile, nullptr) << caFile;
  EXPECT_EQ(caFolder, nullptr) << caFolder;
  curl_easy_cleanup(handle);
#else
  EXPECT_EQ(std::string_view(info->ssl_version).substr(0, 7), "OpenSSL");
#endif
}

struct SHttpCase {
  const char* m_name;
  const char* m_reply;
  long m_status;
  const char* m_body;
};
void PrintTo(const SHttpCase& row, std::ostream* out) { *out << row.m_name; }

const SHttpCase kHttpCases[] = {
    {"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", 200, "hello world"},
    {"Chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", 200,
     "hello world"},
    {"CloseDelimited", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nhello world", 200, "hello world"},
    {"AfterAnInterimResponse",
     "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 200, "ok"},
    {"ServiceUnavailable", "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy", 503, "busy"},
};

class CurlHttpTest : public ::testing::TestWithParam<SHttpCase> {};

TEST_P(CurlHttpTest, ReadsTheReplyOfALoopbackServer) {
  const SHttpCase& row = GetParam();
  COneReplyServer server(row.m_reply);
  ASSERT_NE(server.Port(), 0) << "no loopback socket";
  const std::string authority = "127.0.0.1:" + std::to_string(server.Port());

  const SFetched fetched = Fetch("http://" + authority + "/status?id=7");
  ASSERT_EQ(fetched.m_code, CURLE_OK) << fetched.m_error;
  EXPECT_EQ(fetched.m_status, row.m_status);
  EXPECT_EQ(fetched.m_body, row.m_body);
  const std::string request = server.Request();
  EXPECT_EQ(request.rfind("GET /status?id=7 HTTP/1.1\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("\r\nHost: " + authority + "\r\n"), std::string::npos) << request;
}

INSTANTIATE_TEST_SUITE_P(Replies, CurlHttpTest, ::testing::ValuesIn(kHttpCases),
                         [](const auto& info) { return std::string(info.param.m_name); });

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The test CA, the other CA and the HTTPS server of tls-server.sh, in a temporary folder of the
// test program's own (ctest runs each test in a program of its own).
class CTlsServer {
 public:
  CTlsServer() { m_problem = Start(); }
  // The script's stop removes the folder too (under Wine it runs after this returns).
  ~CTlsServer() {
    if (!m_unixFolder.empty()) RunScript("stop");
  }
  CTlsServer(const CTlsServer&) = delete;
  CTlsServer& operator=(const CTlsServer&) = delete;

  // Why the server is not there; empty when it serves.
  const std::string& Problem() const { return m_problem; }
  // Why the server cannot be started on this system at all (then the tests are skipped).
  const std::string& Unavailable() const { return m_unavailable; }
  // The server whose replies carry their length (reply.http), and the one whose bodies end
  // with the connection (body.txt).
  unsigned short LengthPort() const { return m_lengthPort; }
  unsigned short ClosePort() const { return m_closePort; }
  // The file names as curl takes them (UTF-8).
  std::string File(const char* name) const { return Utf8(m_folder / name); }
  const std::string& Body() const { return m_body; }

 private:
  std::string Start() {
    std::string problem = MakeFolder();
    if (!problem.empty() || !m_unavailable.empty()) return problem;
    problem = RunScript("start");
    if (!problem.empty()) return problem;
    // The script writes one of the two files when it is done.
    const auto giveUp = std::chrono::steady_clock::now() + kHangLimit;
    while (!fs::exists(m_folder / "ports")) {
      if (fs::exists(m_folder / "failed")) return Trimmed(ReadFile(m_folder / "failed"));
      if (std::chrono::steady_clock::now() > giveUp) AbortOnHang("tls-server.sh start");
      std::this_thread::sleep_for(50ms);
    }
    std::istringstream ports(ReadFile(m_folder / "ports"));
    ports >> m_lengthPort >> m_closePort;
    m_body = ReadFile(m_folder / "body.txt");
    if (!ports || m_body.empty()) return "tls-server.sh wrote no ports or no body";
    return "";
  }

#ifdef _WIN32
  // Wine's bridge to the Unix side: file names both ways, and Unix programs started by
  // CreateProcess. Without it (a real Windows) there is no openssl command to run.
  using TUnixName = char*(CDECL*)(const wchar_t*);
  using TDosName = wchar_t*(CDECL*)(const char*);

  static void (*Function(HMODULE module, const char* name))() {
    return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  }

  std::string MakeFolder() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName = reinterpret_cast<TUnixName>(Function(kernel, "wine_get_unix_file_name"));
    const auto dosName = reinterpret_cast<TDosName>(Function(kernel, "wine_get_dos_file_name"));
    if (!unixName || !dosName) {
      m_unavailable = "the HTTPS server is the openssl command, started through Wine; not under Wine";
      return "";
    }
    wchar_t* shell = dosName("/bin/sh");
    wchar_t* script = dosName(SA_TLS_SERVER_SCRIPT);
    const bool mapped = shell && script && GetFileAttributesW(script) != INVALID_FILE_ATTRIBUTES;
    if (shell) m_shell = shell;
    HeapFree(GetProcessHeap(), 0, shell);
    HeapFree(GetProcessHeap(), 0, script);
    if (!mapped) return "Wine shows no /bin/sh or no " SA_TLS_SERVER_SCRIPT;

    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return "no temporary folder";
    m_folder =
        fs::path(temp) / ("sa-curl-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
    std::error_code error;
    if (!fs::create_directory(m_folder, error)) return "cannot make " + Utf8(m_folder);
    char* folder = unixName(m_folder.c_str());
    if (!folder) return "Wine maps no Unix name to " + Utf8(m_folder);
    m_unixFolder = folder;
    HeapFree(GetProcessHeap(), 0, folder);
    return "";
  }

  // Starts the script and does not wait: Wine cannot wait for a Unix process.
  std::string RunScript(const char* mode) {
    std::wstring command =
        L"sh \"" + Wide(SA_TLS_SERVER_SCRIPT) + L"\" " + Wide(mode) + L" \"" + Wide(m_unixFolder) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(m_shell.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      return "cannot start /bin/sh (error " + std::to_string(GetLastError()) + ")";
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return "";
  }

  static std::wstring Wide(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end())).wstring();
  }

  std::wstring m_shell;
#else
  std::string MakeFolder() {
    const char* temp = std::getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/sa-curl-XXXXXX";
    if (!mkdtemp(pattern.data())) return "cannot make a folder from " + pattern;
    m_folder = pattern;
    m_unixFolder = pattern;
    return "";
  }

  // Returns when the script is done (it leaves the server running in the background).
  std::string RunScript(const char* mode) {
    const std::string command =
        std::string("/bin/sh '") + SA_TLS_SERVER_SCRIPT + "' " + mode + " '" + m_unixFolder + "'";
    const int status = std::system(command.c_str());
    if (status != 0 && !fs::exists(m_folder / "failed")) {
      return "tls-server.sh " + std::string(mode) + " failed (status " + std::to_string(status) + ")";
    }
    return "";
  }
#endif

  fs::path m_folder;
  std::string m_unixFolder;
  std::string m_problem;
  std::string m_unavailable;
  unsigned short m_lengthPort = 0;
  unsigned short m_closePort = 0;
  std::string m_body;
};

enum class ETrust { TestCa, OtherCa, SystemStore };

struct STlsCase {
  const char* m_name;
  ETrust m_trust;
  const char* m_host;
  bool m_verified;
  // Why the Windows build cannot show this case; null when it can.
  const char* m_windowsSkip = nullptr;
  // From the server whose body ends with the connection.
  bool m_closeDelimited = false;
};
void PrintTo(const STlsCase& row, std::ostream* out) { *out << row.m_name; }

const STlsCase kTlsCases[] = {
    {"TheTestCaVerifiesTheServerByName", ETrust::TestCa, "localhost", true},
    {"TheTestCaVerifiesTheServerByAddress", ETrust::TestCa, "127.0.0.1", true,
     "curl 7.88's Schannel backend checks a server against a CA file by the DNS names of its "
     "certificate only, never by an IP address in it: connect by name"},
    {"AnUnknownCaIsRefused", ETrust::OtherCa, "localhost", false},
    {"TheSystemStoreDoesNotTrustTheTestCa", ETrust::SystemStore, "localhost", false,
     "Wine's Schannel does not verify a server certificate against the system store (it accepts "
     "one from an unknown CA); verification there holds only with a CA file"},
    {"AWrongHostNameIsRefused", ETrust::TestCa, "wrong.test", false},
    {"ABodyEndsWithTheConnection", ETrust::TestCa, "localhost", true,
     "under Wine, curl's Schannel backend does not take the server's TLS close_notify as the end of a "
     "body without a length and waits for the time-out (a close without close_notify is a receive "
     "error, 56): replies over HTTPS need a length or chunks there",
     true},
};

// One test server for the tests of a suite.
class CTlsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_server = new CTlsServer; }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }
  void SetUp() override {
    if (!s_server->Unavailable().empty()) GTEST_SKIP() << s_server->Unavailable();
    ASSERT_TRUE(s_server->Problem().empty()) << s_server->Problem();
  }

  static unsigned short Port(bool closeDelimited) {
    return closeDelimited ? s_server->ClosePort() : s_server->LengthPort();
  }
  static std::string Url(const char* host, bool closeDelimited = false) {
    return "https://" + std::string(host) + ":" + std::to_string(Port(closeDelimited)) +
           (closeDelimited ? "/body.txt" : "/reply.http");
  }
  // The CURLOPT_RESOLVE entry that takes `host` to the server's loopback address.
  static std::string Resolve(const char* host, bool closeDelimited = false) {
    return std::string(host) + ":" + std::to_string(Port(closeDelimited)) + ":127.0.0.1";
  }

  static CTlsServer* s_server;
};
CTlsServer* CTlsSuite::s_server = nullptr;

class CurlTlsTest : public CTlsSuite,
                    public ::testing::WithParamInterface<STlsCase> {};

TEST_P(CurlTlsTest, VerifiesTheServerCertificate) {
  const STlsCase& row = GetParam();
#ifdef _WIN32
  if (row.m_windowsSkip) GTEST_SKIP() << row.m_windowsSkip;
#endif
  curl_slist* resolve = curl_slist_append(nullptr, Resolve(row.m_host, row.m_closeDelimited).c_str());
  const SFetched fetched = Fetch(Url(row.m_host, row.m_closeDelimited), [&](CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve);
    curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (row.m_trust == ETrust::TestCa) curl_easy_setopt(handle, CURLOPT_CAINFO, s_server->File("ca.pem").c_str());
    if (row.m_trust == ETrust::OtherCa) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, s_server->File("other-ca.pem").c_str());
    }
  });
  curl_slist_free_all(resolve);

  if (row.m_verified) {
    ASSERT_EQ(fetched.m_code, CURLE_OK) << fetched.m_error;
    EXPECT_EQ(fetched.m_status, 200);
    EXPECT_EQ(fetched.m_body, s_server->Body());
  } else {
    EXPECT_EQ(fetched.m_code, CURLE_PEER_FAILED_VERIFICATION) << fetched.m_error;
    EXPECT_EQ(fetched.m_body, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, CurlTlsTest, ::testing::ValuesIn(kTlsCases),
                         [](const auto& info) { return std::string(info.param.m_name); });

using CurlModuleTest = CTlsSuite;

// libcurl inside a library that a program loads, as the channel's library holds it: verification
// works there, and on Windows (curl linked in statically) none of curl's functions is exported.
TEST_F(CurlModuleTest, VerifiesTheServerFromInsideALoadedLibrary) {
  CbDynamicLibrary module;
  ASSERT_TRUE(module.Open(CbDynamicLibrary::ExecutableDirectory() + CbDynamicLibrary::FileNameFor(L"curl_test_module")))
      << CStringA(module.GetError()).GetString();
  using TFetch = int (*)(const char*, const char*, const char*, long, char*, size_t);
  const auto fetch = module.GetFunction<TFetch>("CurlModuleFetch");
  ASSERT_NE(fetch, nullptr);
#ifdef _WIN32
  EXPECT_EQ(module.GetSymbol("curl_easy_init"), nullptr);
#endif

  char body[256];
  const std::string resolve = Resolve("localhost");
  const auto fetchWith = [&](const char* caFile) {
    const int code = fetch(Url("localhost").c_str(), s_server->File(caFile).c_str(), resolve.c_str(),
                           static_cast<long>(std::chrono::milliseconds(kHangLimit).count()), body, sizeof(body));
    if (code == CURLE_OPERATION_TIMEDOUT) AbortOnHang("the module's fetch");
    return code;
  };
  ASSERT_EQ(fetchWith("ca.pem"), CURLE_OK);
  EXPECT_EQ(body, s_server->Body());
  EXPECT_EQ(fetchWith("other-ca.pem"), CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_STREQ(body, "");
}

}  // namespace
