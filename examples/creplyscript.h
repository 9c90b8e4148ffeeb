#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// The replies a session asks for out of turn: for each agent, the reply files
// that answer its next requests in place of the usual lookup. Whatever carries
// the request (the simulated service, the HTTP transport) takes the file when
// the request is sent.
//
// Threads: any thread may add and take. Take takes no lock while the script
// holds no file; a file added on another thread is seen by a Take that the
// adding thread's later actions lead to.
class CReplyScript {
 public:
  // The next request of the agent `name` (UTF-8) is answered with `file` of the reply folder.
  void ServeNextFrom(const std::string& name, const std::wstring& file);
  // The file for this request of `name`, taken from the script; empty when none was asked for.
  std::wstring Take(const std::string& name);

 private:
  std::mutex m_mutex;
  std::map<std::string, std::deque<std::wstring>> m_files;
  std::atomic<std::size_t> m_count{0};  // files in m_files
};
