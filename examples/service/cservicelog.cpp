#include "cservicelog.h"

#include <unistd.h>

#include <cerrno>

void CServiceLog::Write(std::string line) const noexcept {
  if (line.size() > kMaxLine) {
    line.resize(kMaxLine - 3);
    line += "...";
  }
  line += '\n';
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(m_fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void CServiceLog::AppendEscaped(std::string& line, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      line += c;
    } else {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xf];
    }
  }
}
