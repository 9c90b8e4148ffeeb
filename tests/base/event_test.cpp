#include <gtest/gtest.h>

#include <thread>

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
    const bool finished = testsupport::FinishesWithin(testsupport::kGenerous,
                                                      [&] { result = CbEvent::WaitForSingleEvent(event, CbEvent::kInfinite); });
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

}  // namespace
