/*
 * Runs ZuCExceptionFormatterCommon from several threads at once: formatting beside registration
 * and destruction, unregistering beside a running Format, and a nested Format beside a waiting
 * registration. The first test uses the singleton, the other two a local object. Events and short
 * sleeps bring the threads into the wanted overlap, and each threaded part runs inside
 * testsupport::FinishesWithin with a hang limit. The threads pass their findings on in variables
 * that are checked after the joins.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/cbevent.h"
#include "base/cbsingleton.h"
#include "formattertestsupport.h"
#include "testsupport.h"

namespace {

using formattertest::CAdminException;
using formattertest::CNamedFormatter;
using formattertest::CSpecialAdminException;

// A formatter that may be in use on other threads while it is destroyed: it
// withdraws itself before any of its parts is destroyed.
class CSelfWithdrawingFormatter : public CNamedFormatter {
 public:
  using CNamedFormatter::CNamedFormatter;
  // Unregistering here, in the most derived destructor, comes before the members of
  // CNamedFormatter go. Since UnregisterFormatter waits for calls in flight, no thread is still
  // inside Format when m_name and m_calls are destroyed.
  ~CSelfWithdrawingFormatter() override {
    CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(this);
  }
};

// Formatting threads run while another thread keeps creating formatters,
// registering them and destroying them. Every record comes from the permanent
// formatter or from one of the temporary ones.
TEST(ExceptionFormatterConcurrency, FormatRunsWhileFormattersComeAndGo) {
  ZuCExceptionFormatterCommon& common = CbSingleton<ZuCExceptionFormatterCommon>::GetInstance();
  const CNamedFormatter permanent(L"permanent");
  // Registered for the base record, so a CSpecialAdminException reaches it whenever no temporary
  // formatter holds the more specific record. That is why every Format call below is expected to
  // succeed.
  common.RegisterFormatter(CAdminException::RTTI, &permanent);
  std::atomic<int> failures{0};
  std::atomic<bool> stop{false};
  testsupport::FinishesWithin(testsupport::kHangLimit, "the formatting and churning threads", [&] {
    std::vector<std::thread> formatters;
    for (int t = 0; t < 4; ++t) {
      formatters.emplace_back([&] {
        // Each thread stops after 2000 rounds or once the churning thread has finished, whichever
        // comes first.
        for (int i = 0; i < 2000 && !stop.load(); ++i) {
          ZuSExceptionInfo info;
          const bool taken = common.Format(CSpecialAdminException(), info);
          if (!taken || (info.m_message != L"permanent" && info.m_message != L"temporary")) failures.fetch_add(1);
        }
      });
    }
    std::thread churn([&] {
      for (int i = 0; i < 500; ++i) {
        // Lives for one round only: its destructor withdraws it while the four formatting threads
        // may be calling it.
        const CSelfWithdrawingFormatter temporary(L"temporary");
        common.RegisterFormatter(CSpecialAdminException::RTTI, &temporary);
        std::this_thread::yield();
      }
      stop.store(true);
    });
    churn.join();
    for (auto& thread : formatters) thread.join();
  });
  // The singleton outlasts this test, so the registration of a local formatter must not stay in
  // it.
  common.UnregisterFormatter(&permanent);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(common.GetFormatterFor(CSpecialAdminException::RTTI), nullptr);
}

// A formatter that, once entered, waits until it is released.
class CGateFormatter : public ZuCExceptionFormatterBase {
 public:
  bool Format(const IException& exception, ZuSExceptionInfo& info) const override {
    m_entered.Set();
    CbEvent::WaitForSingleEvent(m_release, CbEvent::kInfinite);
    // Set while the call is still in flight, so whoever waits for the call to end must see true
    // afterwards.
    m_leaving.store(true);
    return ZuCExceptionFormatterBase::Format(exception, info);
  }
  // These members are mutable because Format is const and still has to signal and wait.
  mutable CbEvent m_entered{true};
  mutable CbEvent m_release{true};
  mutable std::atomic<bool> m_leaving{false};
};

TEST(ExceptionFormatterConcurrency, UnregisteringWaitsForFormatCallsInFlight) {
  ZuCExceptionFormatterCommon common;
  CGateFormatter gate;
  common.RegisterFormatter(CAdminException::RTTI, &gate);
  std::atomic<bool> unregistered{false};
  bool leftBeforeUnregistering = false;
  testsupport::FinishesWithin(testsupport::kHangLimit, "the formatting and unregistering threads", [&] {
    std::thread formatting([&] {
      ZuSExceptionInfo info;
      (void)common.Format(CAdminException(), info);
    });
    // Without this wait UnregisterFormatter could run before Format has found the gate, and there
    // would be no call in flight to wait for.
    CbEvent::WaitForSingleEvent(gate.m_entered, CbEvent::kInfinite);
    std::thread unregistering([&] {
      common.UnregisterFormatter(&gate);
      // Read straight after UnregisterFormatter returns. The plain bool needs no atomic, as the
      // test reads it only after joining this thread.
      leftBeforeUnregistering = gate.m_leaving.load();
      unregistered.store(true);
    });
    // Give a wrong UnregisterFormatter the chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // An EXPECT, not an ASSERT: returning here would leave the gate shut and destroy joinable
    // threads, which ends the program.
    EXPECT_FALSE(unregistered.load()) << "UnregisterFormatter returned while the formatter ran";
    gate.m_release.Set();
    formatting.join();
    unregistering.join();
  });
  EXPECT_TRUE(leftBeforeUnregistering);
  EXPECT_EQ(common.GetFormatterFor(CAdminException::RTTI), nullptr);
}

// A formatter that formats the inner exception through the common formatter,
// while a registration on another thread waits for the lock.
class CNestingFormatter : public ZuCExceptionFormatterBase {
 public:
  explicit CNestingFormatter(ZuCExceptionFormatterCommon& common) : m_common(common) {}
  bool Format(const IException& exception, ZuSExceptionInfo& info) const override {
    // Assigning to a std::thread that is still joinable ends the program, so m_writer must be
    // joined before Format is called again.
    m_writer = std::thread([this] {
      // Static, so the record outlives both this thread and the registration that refers to it.
      static const CbRTTI other(L"Other", nullptr, nullptr, nullptr);
      m_common.RegisterFormatter(other, this);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // lets the writer start waiting
    const auto* outer = dynamic_cast<const CbException*>(&exception);
    ZuSExceptionInfo inner;
    // This inner call happens while the outer Format is still running and the writer is probably
    // queued. If it had to queue behind the writer, and the writer behind the outer call, none of
    // the three could go on.
    if (outer && outer->GetInnerException()) (void)m_common.Format(*outer->GetInnerException(), inner);
    info.m_message = L"outer, " + inner.m_message;
    return ZuCExceptionFormatterBase::Format(exception, info);
  }
  mutable std::thread m_writer;

 private:
  ZuCExceptionFormatterCommon& m_common;
};

TEST(ExceptionFormatterConcurrency, AFormatterMayFormatAnInnerExceptionWhileARegistrationWaits) {
  ZuCExceptionFormatterCommon common;
  CNestingFormatter nesting(common);
  const CNamedFormatter inner(L"inner");
  common.RegisterFormatter(CSpecialAdminException::RTTI, &nesting);
  common.RegisterFormatter(CAdminException::RTTI, &inner);
  ZuSExceptionInfo info;
  bool taken = false;
  testsupport::FinishesWithin(testsupport::kHangLimit, "a nested Format beside a waiting registration", [&] {
    // The outer exception carries the special record and goes to nesting; its inner
    // CAdminException goes to the formatter named inner. Together they give "outer, inner".
    const CbException outer(CStringW(L"outer.cpp"), 1, CAdminException(), CSpecialAdminException::RTTI);
    taken = common.Format(outer, info);
    // Joined before nesting goes out of scope, since destroying a joinable std::thread ends the
    // program.
    nesting.m_writer.join();
  });
  EXPECT_TRUE(taken);
  EXPECT_EQ(info.m_message, L"outer, inner");
}

}  // namespace
