#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "base/cbreferencecounter.h"

namespace testsupport {

// A counted object that reports its destruction.
class CCountedProbe : public IReferenceCounted {
 public:
  explicit CCountedProbe(std::atomic<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~CCountedProbe() override {
    if (m_destroyed) m_destroyed->fetch_add(1);
  }
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }
  unsigned int Count() const { return m_counter.GetCount(); }

  CbReferenceCounter<unsigned int> m_counter;

 private:
  std::atomic<int>* m_destroyed;
};

// Runs `work` on a thread of its own and waits at most `limit` for it.
// Returns false when it has not finished by then; the thread is then left running
// (detached through the future's shared state), so the test fails instead of hanging.
template <class F>
bool FinishesWithin(std::chrono::milliseconds limit, F work) {
  auto task = std::make_shared<std::packaged_task<void()>>(std::move(work));
  std::future<void> done = task->get_future();
  std::thread([task] { (*task)(); }).detach();
  if (done.wait_for(limit) != std::future_status::ready) return false;
  done.get();
  return true;
}

constexpr std::chrono::milliseconds kGenerous{10000};

}  // namespace testsupport
