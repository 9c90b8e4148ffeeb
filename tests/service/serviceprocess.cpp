/*
 * Starts the service as a child process and talks to it over plain sockets. The constructor spawns
 * it with its output going to a log file, then polls that log until the chosen port appears or the
 * process ends; later calls use the stored process id and port. Once the process has been waited
 * for, m_pid becomes -1 and only the exit code is kept. A client connects in its constructor, and
 * its reads share m_pending, which carries bytes received beyond one reply over to the next.
 */
#include "serviceprocess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

extern char** environ;

namespace ServiceTest {
namespace {

using namespace std::chrono_literals;

// Process id and counter together keep logs apart, both between test programs running at once and
// within one.
std::filesystem::path NewLogPath() {
  static std::atomic<int> s_count{0};
  return std::filesystem::temp_directory_path() /
         ("sa-service-test-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count) + ".log");
}

// The exit code of a finished wait status, -1 for a signal.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

CServiceProcess::CServiceProcess(const std::vector<std::string>& arguments) : m_log(NewLogPath()) {
  // Port 0 lets the system pick a free port, which is then read from the log. The caller's
  // arguments follow and may repeat an option.
  std::vector<std::string> words = {SA_SAMPLESERVICE_PATH, "--port", "0"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into `words`, which must not change from here until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Standard error shares the opened file and its position, so the two streams do not overwrite
  // each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int failed = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // Every kill here is guarded by m_pid > 0, since kill with -1 would signal every process it
    // may.
    m_pid = -1;
    return;
  }
  // The comma proves that the port is whole: from ":4711," it takes 4711, whereas a log read in
  // mid-write might end at ":47".
  const std::regex listening("sampleservice: listening on https?://[^ ]*:([0-9]+),");
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  while (std::chrono::steady_clock::now() < giveUp) {
    std::smatch match;
    const std::string log = ReadLog();
    if (std::regex_search(log, match, listening)) {
      m_port = std::stoi(match[1].str());
      return;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // The process has been reaped and its id may be used again, so it must not be signalled any
      // more.
      m_pid = -1;
      m_exitCode = ExitCode(status);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

CServiceProcess::~CServiceProcess() {
  if (m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  // With an error code the removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(m_log, ignored);
}

std::string CServiceProcess::ReadLog() const {
  std::ifstream in(m_log, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint64_t CServiceProcess::PeakMemory() const {
  if (m_pid <= 0) return 0;
  std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The figure is in kB: "VmHWM: 5120 kB" gives 5120 * 1024 = 5,242,880 bytes.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

int CServiceProcess::Signal(int signal) {
  if (m_pid <= 0) return -1;
  ::kill(m_pid, signal);
  return WaitForExit();
}

int CServiceProcess::WaitForExit() {
  if (m_pid <= 0) return m_exitCode;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(kHangSeconds);
  while (std::chrono::steady_clock::now() < giveUp) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      m_exitCode = ExitCode(status);
      return m_exitCode;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, nullptr, 0);
  m_pid = -1;
  return -1;
}

std::string SRawReply::Header(std::string_view name) const {
  // The leading line break ties the name to the start of a line, so "Id" does not match inside
  // "X-Request-Id: d1". Of a repeated header the first is returned.
  const std::string key = "\r\n" + std::string(name) + ": ";
  const std::string lines = "\r\n" + m_headers;
  const std::size_t at = lines.find(key);
  if (at == std::string::npos) return std::string();
  const std::size_t start = at + key.size();
  return lines.substr(start, lines.find("\r\n", start) - start);
}

CRawClient::CRawClient(int port) {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  timeval limit{kHangSeconds, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

CRawClient::~CRawClient() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CRawClient::Send(std::string_view bytes) {
  while (m_fd >= 0 && !bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test.
    const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return m_fd >= 0;
}

bool CRawClient::IsReadable(int milliseconds) const {
  // Bytes already taken off the socket are invisible to poll.
  if (!m_pending.empty()) return true;
  pollfd wanted{m_fd, POLLIN, 0};
  return ::poll(&wanted, 1, milliseconds) > 0;
}

SRawReply CRawClient::ReadReply() {
  SRawReply reply;
  std::size_t end = std::string::npos;
  char buffer[64 * 1024];
  const auto more = [&] {
    const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), 0);
    if (got <= 0) return false;
    m_pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
    if (!more()) return reply;
  }
  // Keeps the line break of the last header, which Header needs to find the value's end; the erase
  // drops the blank line too.
  const std::string head = m_pending.substr(0, end + 2);
  m_pending.erase(0, end + 4);
  // "HTTP/1.1 200" is 12 characters, with the status at positions 9 to 11.
  if (head.rfind("HTTP/1.", 0) != 0 || head.size() < 12) return reply;
  const std::size_t firstLine = head.find("\r\n");
  reply.m_headers = head.substr(firstLine + 2);
  const std::string length = reply.Header("Content-Length");
  const std::size_t size = length.empty() ? 0 : std::stoul(length);
  while (m_pending.size() < size) {
    if (!more()) return reply;
  }
  reply.m_body = m_pending.substr(0, size);
  m_pending.erase(0, size);
  // Set last, so a body cut short also leaves status 0.
  reply.m_status = std::stoi(head.substr(9, 3));
  return reply;
}

bool CRawClient::IsClosedByPeer() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(m_fd, buffer, sizeof(buffer), 0);
    if (got == 0 || (got < 0 && errno == ECONNRESET)) return true;
    // Reached at the receive time-out, among other errors: the peer is still connected.
    if (got < 0) return false;
  }
}

std::string Request(std::string_view path, std::string_view headers, std::string_view body) {
  std::string request = "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers);
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  request += body;
  return request;
}

}  // namespace ServiceTest
