#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

// The reference service's log: lines on a file descriptor (standard output).
// Text from a peer goes through AppendEscaped, so that a peer cannot start a
// line of its own.
//
// Write sends a line at once, with one write(2). Append keeps lines in a
// buffer of the calling thread's own and writes the buffer, whole lines only,
// when the next line would not fit or at Flush, so that a line costs no system
// call and takes no lock another thread holds but for a Flush. Lines of
// different threads never interleave: to a regular file, which takes each
// write(2) whole, a write is at most kFileBufferBytes; to anything else (a
// pipe, a terminal) at most PIPE_BUF bytes. Across threads, lines are in the
// order of the writes.
//
// Threads: any thread may Write, Append and Flush. A thread's buffer lives as
// long as the log; call Flush before the log goes, once the appending threads
// have ended.
class CServiceLog {
 public:
  // Lines longer than this are cut, with "..." at the end.
  static constexpr std::size_t kMaxLine = 2048;

  // Lines to `fd`, which the log does not own.
  explicit CServiceLog(int fd) noexcept;
  ~CServiceLog();
  CServiceLog(const CServiceLog&) = delete;
  CServiceLog& operator=(const CServiceLog&) = delete;

  // Writes `line` and a line feed now. A failed write is dropped: the log
  // never holds a request up.
  void Write(std::string line) const noexcept;
  // Adds `line` and a line feed to the calling thread's buffer.
  void Append(std::string_view line);
  // Writes every thread's buffer.
  void Flush();

  // Appends `text` with every byte below 0x20, 0x7f and above, and the
  // backslash, as \xNN.
  static void AppendEscaped(std::string& line, std::string_view text);

 private:
  struct SBuffer {
    std::mutex m_mutex;  // the owning thread's appends against Flush
    std::string m_text;
  };
  static constexpr std::size_t kPipeBufferBytes = 4096;  // PIPE_BUF on Linux
  static constexpr std::size_t kFileBufferBytes = 64 * 1024;

  SBuffer& ThreadBuffer();
  void WriteOut(std::string& text) const noexcept;

  int m_fd;
  std::size_t m_bufferBytes;  // a write's most
  std::mutex m_buffersMutex;  // guards m_buffers' list, not their contents
  std::list<SBuffer> m_buffers;
};
