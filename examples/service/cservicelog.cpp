/*
 * Writes log lines to a descriptor, either at once through Write or gathered in a buffer of each
 * appending thread. Append finds its buffer through a thread-local pointer, and both Append and
 * Flush hand full buffers to WriteOut. Flush takes the list's mutex before a buffer's, while
 * Append has released the first before it takes the second, so the two cannot deadlock.
 */
#include "cservicelog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// The calling thread's buffer of one log: a thread appends to one log only.
struct SThreadBuffer {
  const void* m_log = nullptr;
  void* m_buffer = nullptr;
};
thread_local SThreadBuffer t_buffer;

void Cut(std::string& line) {
  if (line.size() > CServiceLog::kMaxLine) {
    line.resize(CServiceLog::kMaxLine - 3);
    line += "...";
  }
}

}  // namespace

CServiceLog::CServiceLog(int fd) noexcept : m_fd(fd), m_bufferBytes(kPipeBufferBytes) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) m_bufferBytes = kFileBufferBytes;
}

CServiceLog::~CServiceLog() { Flush(); }

void CServiceLog::Write(std::string line) const noexcept {
  Cut(line);
  line += '\n';
  WriteOut(line);
}

void CServiceLog::Append(std::string_view line) {
  SBuffer& buffer = ThreadBuffer();
  const std::lock_guard<std::mutex> guard(buffer.m_mutex);
  // The 1 is the line feed. With a limit of 4096 and 4000 bytes held, a line of 95 still fits,
  // while one of 96 first sends the buffer out.
  if (buffer.m_text.size() + std::min(line.size(), kMaxLine) + 1 > m_bufferBytes) WriteOut(buffer.m_text);
  const std::size_t start = buffer.m_text.size();
  buffer.m_text.append(line.substr(0, kMaxLine));
  if (line.size() > kMaxLine) {
    buffer.m_text.resize(start + kMaxLine - 3);
    buffer.m_text += "...";
  }
  buffer.m_text += '\n';
}

void CServiceLog::Flush() {
  const std::lock_guard<std::mutex> guard(m_buffersMutex);
  for (SBuffer& buffer : m_buffers) {
    const std::lock_guard<std::mutex> bufferGuard(buffer.m_mutex);
    WriteOut(buffer.m_text);
  }
}

CServiceLog::SBuffer& CServiceLog::ThreadBuffer() {
  if (t_buffer.m_log != this) {
    const std::lock_guard<std::mutex> guard(m_buffersMutex);
    m_buffers.emplace_back();
    // The pointer stays good as other threads add buffers, because a std::list never moves its
    // elements.
    t_buffer = SThreadBuffer{this, &m_buffers.back()};
  }
  return *static_cast<SBuffer*>(t_buffer.m_buffer);
}

void CServiceLog::WriteOut(std::string& text) const noexcept {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(m_fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    // The rest of the text is given up and still cleared below, so a dead descriptor cannot make a
    // buffer grow.
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  text.clear();
}

void CServiceLog::AppendEscaped(std::string& line, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;  // start of the run of bytes that stand as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') continue;
    line.append(text.data() + plain, i - plain);
    // A line feed becomes \x0a. The backslash is escaped too, so that a literal \x0a in the text
    // cannot be mistaken for one.
    const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
    line.append(escaped, sizeof(escaped));
    plain = i + 1;
  }
  line.append(text.data() + plain, text.size() - plain);
}
