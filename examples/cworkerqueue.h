#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Items handled in order by worker threads, each not before its due time; the
// queue of the services that answer waiting agents from threads of their own.
//
// Threads: Push from any thread; the handler runs on the workers between Start
// and Stop, several items side by side with several workers. Declare the queue
// after everything its handler uses, so that it stops first.
template <class TItem>
class CWorkerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  CWorkerQueue(std::function<void(TItem&)> handler, unsigned int workers)
      : m_handler(std::move(handler)), m_workerCount(workers ? workers : 1) {}
  ~CWorkerQueue() { Stop(); }
  CWorkerQueue(const CWorkerQueue&) = delete;
  CWorkerQueue& operator=(const CWorkerQueue&) = delete;

  void Start() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_workers.empty()) return;
    m_stop = false;
    for (unsigned int i = 0; i < m_workerCount; ++i) m_workers.emplace_back([this] { Run(); });
  }

  // Stops the workers when their current items are done; the items still
  // queued are dropped and counted (GetDropped).
  void Stop() {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_dropped += m_items.size();
    m_items.clear();
  }

  // Queues `item`, to be handled at `due` or later. Throws std::bad_alloc.
  void Push(TItem item, Clock::time_point due = Clock::time_point()) {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_items.emplace_back(std::move(item), due);
    }
    m_wake.notify_one();
  }

  std::uint64_t GetDropped() const {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_dropped;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
      if (m_items.empty()) {
        m_wake.wait(lock);
        continue;
      }
      const Clock::time_point due = m_items.front().second;
      if (Clock::now() < due) {
        m_wake.wait_until(lock, due);
        continue;
      }
      TItem item = std::move(m_items.front().first);
      m_items.pop_front();
      lock.unlock();
      m_handler(item);
      lock.lock();
    }
  }

  const std::function<void(TItem&)> m_handler;
  const unsigned int m_workerCount;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::deque<std::pair<TItem, Clock::time_point>> m_items;
  std::vector<std::thread> m_workers;
  std::uint64_t m_dropped = 0;
};
