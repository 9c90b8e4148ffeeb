#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A reference service (sampleservice) run by a test, and raw clients that
// speak to it over loopback. Every wait is bounded by kHangLimit, which only
// detects a hang: a test that reaches it fails.
namespace ServiceTest {

inline constexpr int kHangSeconds = 60;

// The sampleservice process, its standard output and error in one log file.
class CServiceProcess {
 public:
  // Starts the service on a free port with `arguments` and waits for its
  // "listening" line, or for its exit (see HasStarted).
  explicit CServiceProcess(const std::vector<std::string>& arguments);
  // Kills the process if it still runs.
  ~CServiceProcess();
  CServiceProcess(const CServiceProcess&) = delete;
  CServiceProcess& operator=(const CServiceProcess&) = delete;

  bool HasStarted() const noexcept { return m_port > 0; }
  int GetPort() const noexcept { return m_port; }
  pid_t GetPid() const noexcept { return m_pid; }
  // Everything the service printed so far.
  std::string ReadLog() const;
  // The process's peak resident memory (VmHWM) in bytes; 0 when unknown.
  std::uint64_t PeakMemory() const;
  // Sends `signal` and waits for the exit: the exit code, or -1 when the
  // process died of a signal or had not ended within the hang limit (it is
  // then killed).
  int Signal(int signal);
  // Waits for an exit the process makes by itself, as Signal does.
  int WaitForExit();

 private:
  std::filesystem::path m_log;
  pid_t m_pid = -1;
  int m_port = 0;
  int m_exitCode = -1;  // once the process has ended
};

// An HTTP reply as read off the wire; m_status 0 when the connection ended
// (closed or reset) before a whole status line and headers.
struct SRawReply {
  int m_status = 0;
  std::string m_headers;  // the header lines, as sent
  std::string m_body;

  // The value of header `name` (case as sent), or empty.
  std::string Header(std::string_view name) const;
};

// One TCP connection to 127.0.0.1, blocking, with send and receive time-outs
// at the hang limit.
class CRawClient {
 public:
  explicit CRawClient(int port);
  ~CRawClient();
  CRawClient(const CRawClient&) = delete;
  CRawClient& operator=(const CRawClient&) = delete;

  bool IsConnected() const noexcept { return m_fd >= 0; }
  int GetFd() const noexcept { return m_fd; }
  // Sends all of `bytes`; false when the peer closed or reset the connection.
  bool Send(std::string_view bytes);
  // True when bytes (or the end) are there to read within `milliseconds`.
  bool IsReadable(int milliseconds) const;
  // Reads one reply: status line, headers and a Content-Length body.
  SRawReply ReadReply();
  // True when the peer has closed the connection (what it sent before is read and dropped).
  bool IsClosedByPeer();

 private:
  int m_fd = -1;
  std::string m_pending;  // read past the last reply
};

// A request for `path` with the given extra header lines ("Name: value\r\n" each) and body.
std::string Request(std::string_view path, std::string_view headers = {}, std::string_view body = {});

}  // namespace ServiceTest
