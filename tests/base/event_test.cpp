#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/cbevent.h"
#include "testsupport.h"

namespace {

TEST(Event, ManualResetStaysSignalledAfterAWait) {
  CbEvent event(true);
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 0), CbEvent::eWaitTimeout);
  event.Set();
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, CbEvent::kInfinite), CbEvent::eWaitSignalled);
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 0), CbEvent::eWaitSignalled);
  event.Reset();
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 0), CbEvent::eWaitTimeout);
}

TEST(Event, AutoResetReleasesOneWait) {
  CbEvent event(false);
  event.Set();
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 0), CbEvent::eWaitSignalled);
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 0), CbEvent::eWaitTimeout);
}

TEST(Event, FiniteWaitTimesOut) {
  CbEvent event(true);
  EXPECT_EQ(CbEvent::WaitForSingleEvent(event, 20), CbEvent::eWaitTimeout);
}

TEST(Event, SetFromAnotherThreadWakesAnInfiniteWaiter) {
  for (int delayMs : {0, 1, 30}) {
    CbEvent event(true);
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      event.Set();
    });
    CbEvent::EWaitResult result = CbEvent::eWaitFailed;
    const bool finished = testsupport::FinishesWithin(
        testsupport::kGenerous, [&] { result = CbEvent::WaitForSingleEvent(event, CbEvent::kInfinite); });
    setter.join();
    ASSERT_TRUE(finished) << "delay " << delayMs;
    EXPECT_EQ(result, CbEvent::eWaitSignalled);
  }
}

TEST(Event, PingPongNeverLosesASet) {
  CbEvent ping(true), pong(true);
  constexpr int kRounds = 20000;
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      ASSERT_EQ(CbEvent::WaitForSingleEvent(ping, CbEvent::kInfinite), CbEvent::eWaitSignalled);
      ping.Reset();
      pong.Set();
    }
  });
  const bool finished = testsupport::FinishesWithin(std::chrono::seconds(60), [&] {
    for (int i = 0; i < kRounds; ++i) {
      pong.Reset();
      ping.Set();
      ASSERT_EQ(CbEvent::WaitForSingleEvent(pong, CbEvent::kInfinite), CbEvent::eWaitSignalled);
    }
  });
  ASSERT_TRUE(finished);
  partner.join();
}

// More waiters than may spin at once, so that some sleep on the address: one
// Set of a manual-reset event wakes them all, finite and infinite alike.
TEST(Event, OneSetWakesEverySleeperOfAManualResetEvent) {
  const int waiters = 2 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  CbEvent event(true);
  std::atomic<int> signalled{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&, i] {
      const std::uint32_t timeout = i % 2 ? CbEvent::kInfinite : 60000;
      if (CbEvent::WaitForSingleEvent(event, timeout) == CbEvent::eWaitSignalled) ++signalled;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spin and the poll
  event.Set();
  const bool finished = testsupport::FinishesWithin(testsupport::kGenerous, [&] {
    for (auto& thread : threads) thread.join();
  });
  ASSERT_TRUE(finished);
  EXPECT_EQ(signalled.load(), waiters);
}

// Sleepers on an auto-reset event: each Set releases exactly one of them; the
// ones left time out.
TEST(Event, EachSetOfAnAutoResetEventReleasesOneSleeper) {
  constexpr int kWaiters = 4;
  CbEvent event(false);
  std::atomic<int> signalled{0}, timedOut{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      const CbEvent::EWaitResult result = CbEvent::WaitForSingleEvent(event, 1500);
      ++(result == CbEvent::eWaitSignalled ? signalled : timedOut);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  event.Set();
  for (int i = 0; i < 200 && signalled.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  event.Set();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(signalled.load(), 2);
  EXPECT_EQ(timedOut.load(), kWaiters - 2);
  EXPECT_FALSE(event.IsSignalled());
}

}  // namespace
