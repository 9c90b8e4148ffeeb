/*
 * Runs four writer threads and two reader threads against one parameter store and then checks the
 * final values on the calling thread. The same body serves a store held in memory and one attached
 * to a file; the second run also reads the file back through a separate store. The threads report
 * trouble through one shared atomic count, which is asserted after they have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "iobase/zucparametermanagercore.h"
#include "settingstestsupport.h"
#include "testsupport.h"

namespace {

constexpr int kWriters = 4;
constexpr std::uint32_t kRounds = 200;

CStringW KeyOf(int writer) { return CStringW(L"writer.") + std::to_wstring(writer).c_str(); }

// Writers count their own keys up while readers check that every value they see
// is whole and never goes back; with a file attached every change is saved, and
// a fresh store reading the file afterwards sees the last value of each key.
void RunWritersAndReaders(ZuCParameterManagerCore& store) {
  std::atomic<int> failures{0};
  testsupport::FinishesWithin(testsupport::kHangLimit, "the writers and readers", [&] {
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
      threads.emplace_back([&, writer] {
        for (std::uint32_t round = 1; round <= kRounds; ++round) {
          if (!store.SetParameterValue(KeyOf(writer), CbVariant(round))) failures.fetch_add(1);
        }
      });
    }
    for (int reader = 0; reader < 2; ++reader) {
      threads.emplace_back([&] {
        // Kept per reader thread. Zero lies below the first value a writer stores, 1, so the first
        // number read passes the order check.
        std::uint32_t seen[kWriters] = {};
        for (std::uint32_t round = 0; round < kRounds; ++round) {
          for (int writer = 0; writer < kWriters; ++writer) {
            CbVariant value;
            // A reader may get here before the writer's first round, so a missing key is not a
            // failure.
            if (!store.GetParameterValue(KeyOf(writer), value)) continue;
            const std::uint32_t number = static_cast<unsigned int>(value);
            // A key has a single writer that counts from 1 to 200. Reading 57 after 58 would mean
            // an older value came back, and 201 would be a number nobody stored.
            if (number < seen[writer] || number > kRounds) failures.fetch_add(1);
            seen[writer] = number;
          }
          if (store.GetKeys().size() > static_cast<std::size_t>(kWriters)) failures.fetch_add(1);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });
  EXPECT_EQ(failures.load(), 0);
  for (int writer = 0; writer < kWriters; ++writer) {
    CbVariant value;
    ASSERT_TRUE(store.GetParameterValue(KeyOf(writer), value));
    // Since no two writers share a key, the last value is 200 however the threads interleaved.
    EXPECT_EQ(value, CbVariant(kRounds));
  }
}

TEST(ParameterStoreConcurrency, ConcurrentGetAndSetSeeWholeValues) {
  ZuCParameterManagerCore store;
  RunWritersAndReaders(store);
}

TEST(ParameterStoreConcurrency, ConcurrentSetsWithAFileSaveTheLastValues) {
  settingstest::CTempDirectory directory;
  ZuCParameterManagerCore store;
  store.AttachFile(directory.WideFile("settings.txt"));
  RunWritersAndReaders(store);
  ZuCParameterManagerCore reloaded;
  reloaded.LoadFromFile(directory.WideFile("settings.txt"));
  for (int writer = 0; writer < kWriters; ++writer) {
    CbVariant value;
    ASSERT_TRUE(reloaded.GetParameterValue(KeyOf(writer), value));
    EXPECT_EQ(value, CbVariant(kRounds));
  }
  EXPECT_EQ(directory.Entries(), std::vector<std::string>{"settings.txt"});
}

}  // namespace
