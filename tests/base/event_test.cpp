#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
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
    testsupport::FinishesWithin(testsupport::kHangLimit, "the infinite wait",
                                [&] { result = CbEvent::WaitForSingleEvent(event, CbEvent::kInfinite); });
    setter.join();
    EXPECT_EQ(result, CbEvent::eWaitSignalled) << "delay " << delayMs;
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
    testsupport::FinishesWithin(testsupport::kHangLimit, "the requesters: a Set was lost", [&] {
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
    for (auto& partner : partners) partner.join();
    EXPECT_EQ(failures.load(), 0) << pairs << " pairs";
    for (const auto& pair : table) EXPECT_FALSE(pair.m_pong.IsSignalled()) << "an auto-reset event left signalled";
  }
}

// More waiters than may spin at once, so that some sleep on the address: one
// Set of a manual-reset event wakes them all, finite and infinite alike. The
// finite ones wait longer than the hang limit, so that only a lost wake-up,
// never a slow machine, lets one time out.
TEST(Event, OneSetWakesEverySleeperOfAManualResetEvent) {
  constexpr std::uint32_t kFiniteBeyondTheHangLimit =
      2 * std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::kHangLimit).count();
  const int waiters = 2 * static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  CbEvent event(true);
  std::atomic<int> signalled{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < waiters; ++i) {
    threads.emplace_back([&, i] {
      const std::uint32_t timeout = i % 2 ? CbEvent::kInfinite : kFiniteBeyondTheHangLimit;
      if (CbEvent::WaitForSingleEvent(event, timeout) == CbEvent::eWaitSignalled) ++signalled;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spin and the poll
  event.Set();
  testsupport::FinishesWithin(testsupport::kHangLimit, "the sleepers", [&] {
    for (auto& thread : threads) thread.join();
  });
  EXPECT_EQ(signalled.load(), waiters);
}

// Sleepers on an auto-reset event: each Set releases exactly one of them; the
// ones left time out. Each Set waits until a sleeper took the one before. A
// round in which the sleepers timed out before a Set reached them (a stalled
// machine) proves nothing and runs again.
TEST(Event, EachSetOfAnAutoResetEventReleasesOneSleeper) {
  constexpr int kWaiters = 4;
  constexpr int kSets = 2;
  constexpr int kMostRounds = 20;
  for (int round = 0; round < kMostRounds; ++round) {
    CbEvent event(false);
    std::atomic<int> signalled{0}, timedOut{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
      threads.emplace_back([&] {
        const CbEvent::EWaitResult result = CbEvent::WaitForSingleEvent(event, 1500);
        ++(result == CbEvent::eWaitSignalled ? signalled : timedOut);
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets them fall asleep
    for (int set = 1; set <= kSets; ++set) {
      event.Set();
      // Ends by itself: every sleeper is taken or times out.
      while (signalled.load() < set && signalled.load() + timedOut.load() < kWaiters) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    for (auto& thread : threads) thread.join();
    if (signalled.load() < kSets) continue;
    EXPECT_EQ(signalled.load(), kSets);
    EXPECT_EQ(timedOut.load(), kWaiters - kSets);
    EXPECT_FALSE(event.IsSignalled());
    return;
  }
  ADD_FAILURE() << "in no round did the sleepers take both Sets before timing out";
}

}  // namespace
