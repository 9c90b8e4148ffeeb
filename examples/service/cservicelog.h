#pragma once

#include <string>
#include <string_view>

// The reference service's log: one line per event on a file descriptor
// (standard output), each line written with one write(2) of a buffer the
// caller prepared, so that lines of different threads never interleave and
// no lock is taken. Text from a peer goes through AppendEscaped, so that a
// peer cannot start a line of its own.
//
// Threads: any thread may write.
class CServiceLog {
 public:
  // Lines longer than this are cut, with "..." at the end.
  static constexpr std::size_t kMaxLine = 2048;

  explicit CServiceLog(int fd) noexcept : m_fd(fd) {}

  // Writes `line` and a line feed. A failed write is dropped: the log never
  // holds a request up.
  void Write(std::string line) const noexcept;

  // Appends `text` with every byte below 0x20, 0x7f and above, and the
  // backslash, as \xNN.
  static void AppendEscaped(std::string& line, std::string_view text);

 private:
  int m_fd;
};
