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

// Pairs of threads handing a turn back and forth, one pair and as many pairs
// as cores: with many pairs most waiters find no place to spin and take the
// poll or the sleep. A lost Set would hang a pair.
TEST(Event, PingPongNeverLosesASet) {
  constexpr int kRounds = 20000;  // per run, shared among the pairs
  const int cores = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  for (const int pairs : {1, cores}) {
    struct SPair {
      CbEvent m_ping{true};
      CbEvent m_pong{false};
    };
    std::vector<SPair> table(static_cast<std::size_t>(pairs));
    const int rounds = kRounds / pairs;
    std::atomic<int> failures{0};
    std::vector<std::thread> partners;
    for (auto& pair : table) {
      partners.emplace_back([&pair, rounds, &failures] {
        for (int i = 0; i < rounds; ++i) {
          if (CbEvent::WaitForSingleEvent(pair.m_ping, CbEvent::kInfinite) != CbEvent::eWaitSignalled) ++failures;
          pair.m_ping.Reset();
          pair.m_pong.Set();
        }
      });
    }
    const bool finished = testsupport::FinishesWithin(std::chrono::seconds(60), [&] {
      std::vector<std::thread> requesters;
      for (auto& pair : table) {
        requesters.emplace_back([&pair, rounds, &failures] {
          for (int i = 0; i < rounds; ++i) {
            pair.m_ping.Set();
            if (CbEvent::WaitForSingleEvent(pair.m_pong, CbEvent::kInfinite) != CbEvent::eWaitSignalled) ++failures;
          }
        });
      }
      for (auto& requester : requesters) requester.join();
    });
    ASSERT_TRUE(finished) << pairs << " pairs";
    for (auto& partner : partners) partner.join();
    EXPECT_EQ(failures.load(), 0) << pairs << " pairs";
    for (const auto& pair : table) EXPECT_FALSE(pair.m_pong.IsSignalled()) << "an auto-reset event left signalled";
  }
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
