// Fails the n-th allocation of one call, for n = 1, 2, ... until the call goes
// through, and checks that each failure comes out as the call's documented
// error with the store and the file as they were. The replaced operator new
// reaches the library's allocations only where the executable's definition
// serves the whole process (ELF); on Windows the library keeps its own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "injectedallocationfailure.h"
#include "iobase/zucparametermanagercore.h"
#include "settingstestsupport.h"

namespace {

using settingstest::CTempDirectory;

const char kFile[] =
    "# Server\r\n"
    "TalvorServerIpAddress = uint32:167772161\r\n"
    "\"a key\" = string:\"text \\u00e4 \\U0001F600\"\n"
    "ratio = double:2.5\n";

// How one call is driven: `reset` prepares a fresh state (nothing fails
// there), `call` returns whether it went through, `unchanged` checks the state
// after a refused call. A failure the call may absorb (removing stale files is
// best effort) lets it go through.
struct SFaultPlan {
  std::function<void()> reset;
  std::function<bool()> call;
  std::function<void()> unchanged;
};

// Fails the call's n-th allocation for n = 1, 2, ... until none is left to
// fail; returns how many failures the call refused.
int FailEachAllocation(const SFaultPlan& plan) {
  int refused = 0;
  for (long n = 1; n < 100000; ++n) {
    plan.reset();
    testsupport::CInjectedAllocationFailure failure(n);
    bool done = false;
    try {
      done = plan.call();
    } catch (const ZuCParameterFileException&) {
    } catch (const std::exception& e) {
      failure.Disarm();
      ADD_FAILURE() << "allocation " << n << ": " << e.what();
      return refused;
    }
    failure.Disarm();
    if (!failure.Fired()) {
      EXPECT_TRUE(done) << "nothing failed, yet the call was refused";
      return refused;
    }
    if (!done) {
      ++refused;
      plan.unchanged();
    }
  }
  ADD_FAILURE() << "the call never went through";
  return refused;
}

class ParameterStoreAllocation : public testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "the library's allocations do not come through this executable's operator new";
#endif
  }

  // A store holding "before" and the settings file as kFile.
  void Reset() {
    settingstest::WriteBytes(m_directory.File("settings.txt"), kFile);
    m_store = std::make_unique<ZuCParameterManagerCore>();
    ASSERT_TRUE(m_store->SetParameterValue(L"before", CbVariant(true)));
  }

  void ExpectFileUnchanged() {
    EXPECT_EQ(settingstest::ReadBytes(m_directory.File("settings.txt")), kFile);
    EXPECT_EQ(m_directory.Entries(), std::vector<std::string>{"settings.txt"}) << "a new file was left behind";
  }

  void ExpectUnchanged() {
    EXPECT_EQ(m_store->GetKeys(), std::vector<CStringW>{L"before"});
    EXPECT_TRUE(m_store->GetAttachedFile().IsEmpty());
    ExpectFileUnchanged();
  }

  CTempDirectory m_directory;
  const CStringW m_path = m_directory.WideFile("settings.txt");
  std::unique_ptr<ZuCParameterManagerCore> m_store;
};

TEST_F(ParameterStoreAllocation, LoadAndAttachReportEachFailureAndChangeNothing) {
  const auto load = [&] {
    m_store->LoadFromFile(m_path);
    return true;
  };
  const auto attach = [&] {
    m_store->AttachFile(m_path);
    return true;
  };
  for (const auto& call : {std::function<bool()>(load), std::function<bool()>(attach)}) {
    EXPECT_GT(FailEachAllocation({[&] { Reset(); }, call, [&] { ExpectUnchanged(); }}), 10);
    EXPECT_EQ(m_store->GetKeys().size(), 3u);
  }
  EXPECT_EQ(m_store->GetAttachedFile(), m_path);
}

TEST_F(ParameterStoreAllocation, SavingReportsEachFailureAndKeepsTheOldFileAndValues) {
  const auto changed = [&] {
    Reset();
    m_store->LoadFromFile(m_path);
    ASSERT_TRUE(m_store->SetParameterValue(L"ratio", CbVariant(0.5)));
  };
  const auto save = [&] {
    m_store->SaveToFile(m_path);
    return true;
  };
  EXPECT_GT(FailEachAllocation({changed, save, [&] { ExpectFileUnchanged(); }}), 3);

  // A change saved to an attached file: SetParameterValue reports false instead.
  const auto attached = [&] {
    Reset();
    m_store->AttachFile(m_path);
  };
  const CStringW key(L"ratio");
  const auto set = [&] { return static_cast<bool>(m_store->SetParameterValue(key, CbVariant(0.25))); };
  const auto unchanged = [&] {
    ExpectFileUnchanged();
    CbVariant value;
    ASSERT_TRUE(m_store->GetParameterValue(L"ratio", value));
    EXPECT_EQ(value, CbVariant(2.5));
  };
  EXPECT_GT(FailEachAllocation({attached, set, unchanged}), 3);
}

}  // namespace
