#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Calls a function once when the process is asked to stop: SIGINT or SIGTERM.
//
// Threads: the function runs on a thread of the stop signal's own, never
// inside a signal handler, so it may lock and wake other threads. Create the
// stop signal before any other thread: it blocks the two signals in the
// creating thread, and threads created later inherit that. One stop signal at
// a time per process.
class CStopSignal {
 public:
  explicit CStopSignal(std::function<void()> onStop);
  // Withdraws the handler; waits for the function if it is running.
  ~CStopSignal();
  CStopSignal(const CStopSignal&) = delete;
  CStopSignal& operator=(const CStopSignal&) = delete;

 private:
  std::function<void()> m_onStop;
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};
