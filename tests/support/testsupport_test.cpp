#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "testsupport.h"

namespace {

// Work that does not finish ends the process with a message that names the
// test and the work, instead of returning while its thread still runs. The
// death test forks before the work's thread exists (GoogleTest's default
// style, which also holds under AddressSanitizer's fake stacks).
TEST(HangLimitDeathTest, WorkThatDoesNotFinishAbortsTheProcessNamingTestAndWork) {
  EXPECT_DEATH(
      {
        std::promise<void> never;
        testsupport::FinishesWithin(std::chrono::seconds(1), "the blocked work",
                                    [&never] { never.get_future().wait(); });
      },
      "HangLimitDeathTest\\.WorkThatDoesNotFinishAbortsTheProcessNamingTestAndWork: the blocked work did not "
      "finish within 1 s");
}

TEST(HangLimit, AnExceptionOfTheWorkReachesTheCaller) {
  EXPECT_THROW(testsupport::FinishesWithin(testsupport::kHangLimit, "throwing work", [] { throw 7; }), int);
}

}  // namespace
