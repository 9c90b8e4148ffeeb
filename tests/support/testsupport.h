#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// How long a bounded part of a test may run before it counts as hung. A hang
// detector only: far beyond what the work needs on a loaded machine under a
// sanitizer, and below ctest's time-out, so that the message is seen.
constexpr std::chrono::minutes kHangLimit{5};

// Runs `work` on a thread of its own and waits for it. When it has not
// finished after `limit`, prints the test's name and `what` to stderr and
// aborts the process: a test never returns while its threads still run on its
// objects. An exception from `work` is rethrown here.
template <class F>
void FinishesWithin(std::chrono::seconds limit, const char* what, F work) {
  std::packaged_task<void()> task(std::move(work));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\n%s%s%s: %s did not finish within %lld s: hung; aborting\n",
                 test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "", what,
                 static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }
  runner.join();
  done.get();
}

}  // namespace testsupport
