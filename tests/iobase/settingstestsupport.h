#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/cstringt.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <sys/resource.h>
#  include <sys/wait.h>
#  include <unistd.h>
#  include <csignal>
#endif

namespace settingstest {

// A fresh folder under the system's temporary folder, removed with its contents.
class CTempDirectory {
 public:
  CTempDirectory() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("iobase-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
    std::filesystem::create_directories(m_path);
  }
  ~CTempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CTempDirectory(const CTempDirectory&) = delete;
  CTempDirectory& operator=(const CTempDirectory&) = delete;

  std::filesystem::path File(const std::string& name) const { return m_path / name; }
  CStringW WideFile(const std::string& name) const { return CStringW(File(name).wstring()); }

  // Names of everything in the folder.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path m_path;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The id of a process that does not run: a child that has ended and been
// reaped, or on Windows an id no process can have (they are multiples of 4).
inline std::uint32_t DeadProcessId() {
#if defined(_WIN32)
  return 0x7FFFFFF3u;
#else
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<std::uint32_t>(child);
#endif
}

inline std::uint32_t OwnProcessId() {
#if defined(_WIN32)
  return ::GetCurrentProcessId();
#else
  return static_cast<std::uint32_t>(::getpid());
#endif
}

// While it lives, replacing `path` fails: on Windows the file is held open
// without sharing, elsewhere new files may not grow beyond a few bytes.
class CSaveBlocker {
 public:
  explicit CSaveBlocker(const std::filesystem::path& path) {
#if defined(_WIN32)
    m_file =
        ::CreateFileW(path.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
    (void)path;
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = m_saved;
    small.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &small);
#endif
  }
  ~CSaveBlocker() {
#if defined(_WIN32)
    if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
#else
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
#endif
  }
  CSaveBlocker(const CSaveBlocker&) = delete;
  CSaveBlocker& operator=(const CSaveBlocker&) = delete;

 private:
#if defined(_WIN32)
  HANDLE m_file;
#else
  rlimit m_saved{};
  void (*m_savedHandler)(int) = SIG_DFL;
#endif
};

}  // namespace settingstest
