/*
 * Checks an intrusive reference count: pointers that share an object must keep its count exact,
 * and the last release must end the object once. The probes report their destruction to a
 * `destroyed` counter on the test's stack, which therefore has to outlive them. Two of the release
 * tests loop over both free release functions, with Detach supplying the reference to drop. Others
 * attach links and a deleter by hand, try the counter's critical section from a destructor, or let
 * many threads copy and drop at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/cbreferencecounter.h"
#include "testsupport.h"

using testsupport::CCountedProbe;

namespace {

TEST(ReferencePtr, CopiesAndMovesKeepTheCountExact) {
  std::atomic<int> destroyed{0};
  auto* probe = new CCountedProbe(&destroyed);
  {
    // A new probe starts without a reference, so the first pointer brings the count to 1.
    CbReferencePtr<CCountedProbe> first(probe);
    EXPECT_EQ(probe->Count(), 1u);
    CbReferencePtr<CCountedProbe> second = first;
    EXPECT_EQ(probe->Count(), 2u);
    // A move hands the reference over, here across types too, so the count stays at 2 and the
    // source is left empty.
    CbReferencePtr<IReferenceCounted> widened = std::move(second);
    EXPECT_EQ(probe->Count(), 2u);
    EXPECT_FALSE(second);
    widened = nullptr;
    EXPECT_EQ(probe->Count(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}

// Each pointer counts on the counter of the object it holds, through every way
// an object passes from one pointer to another.
TEST(ReferencePtr, EachPointerCountsOnItsOwnObject) {
  std::atomic<int> destroyed{0};
  auto* a = new CCountedProbe(&destroyed);
  auto* b = new CCountedProbe(&destroyed);
  {
    CbReferencePtr<CCountedProbe> first(a);
    CbReferencePtr<IReferenceCounted> widened(first);  // copied across types
    EXPECT_EQ(a->Count(), 2u);
    CbReferencePtr<CCountedProbe> other(b);
    first = other;  // a loses one, b gains one
    EXPECT_EQ(a->Count(), 1u);
    EXPECT_EQ(b->Count(), 2u);
    // The temporary lifts a from 1 to 2 and passes that reference to first, which gives up b: b
    // falls from 2 to 1, held by other alone.
    first = CbReferencePtr<CCountedProbe>(a);
    EXPECT_EQ(a->Count(), 2u);
    EXPECT_EQ(b->Count(), 1u);
    widened = CbReferencePtr<IReferenceCounted>(std::move(other));  // moved across types
    EXPECT_FALSE(other);
    EXPECT_EQ(a->Count(), 1u);
    EXPECT_EQ(b->Count(), 1u);
    other = first;  // a moved-from pointer takes another object
    EXPECT_EQ(a->Count(), 2u);

    // Detach gives up ownership without lowering the count, so the raw pointer has to be released
    // by hand or b would never reach zero.
    IReferenceCounted* detached = widened.Detach();  // the caller now owns b's reference
    EXPECT_FALSE(widened);
    EXPECT_EQ(b->Count(), 1u);
    widened.Reset();  // a detached pointer holds nothing to drop
    EXPECT_EQ(b->Count(), 1u);
    CbReleaseReference(detached);
    EXPECT_EQ(destroyed.load(), 1);
  }
  EXPECT_EQ(destroyed.load(), 2);
}

// The inline release and the library's out-of-line one keep the same contract.
using ReleaseFunction = void (*)(const IReferenceCounted*) noexcept;
// The noexcept is part of the pointer type, so a release function that may throw cannot be added
// here.
const ReleaseFunction kReleases[] = {&CbDropReference, &CbReleaseReference};

TEST(ReferenceRelease, NotLastNeverTouchesTheCriticalSection) {
  for (const ReleaseFunction release : kReleases) {
    std::atomic<int> destroyed{0};
    auto* probe = new CCountedProbe(&destroyed);
    CbReferencePtr<CCountedProbe> keep(probe);
    CbReferencePtr<CCountedProbe> other(probe);

    // Hold the counter's section; a release from 2 to 1 must not wait for it.
    CbCriticalSection& section = ReferenceCounter_GetCriticalSection(&probe->m_counter);
    section.Enter();
    // Detach leaves the count at 2 and hands one reference to the release. The time limit is there
    // for a release that would block on the held section.
    testsupport::FinishesWithin(testsupport::kHangLimit, "a release from 2 to 1 while the section is held",
                                [&] { release(other.Detach()); });
    section.Leave();
    EXPECT_EQ(probe->Count(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
  }
}

struct SDeleterLog {
  static inline std::atomic<int> ms_calls{0};
  static inline const IReferenceCounted* ms_lastObject = nullptr;
  static void Delete(const IReferenceCounted* object) {
    ++ms_calls;
    ms_lastObject = object;
  }
};

TEST(ReferenceRelease, LastReleaseEmptiesLinksAndCallsTheDeleterInsteadOfTheDestructor) {
  std::atomic<int> destroyed{0};
  CCountedProbe probe(&destroyed);  // on the stack: the deleter must be used
  // Built from the tail, since each link stores the address of the next. The numbers are marks to
  // compare and do not point at anything.
  SReferenceLink third{reinterpret_cast<void*>(3), reinterpret_cast<void*>(33), reinterpret_cast<void*>(333), nullptr};
  SReferenceLink second{reinterpret_cast<void*>(2), reinterpret_cast<void*>(22), reinterpret_cast<void*>(222), &third};
  SReferenceLink first{reinterpret_cast<void*>(1), reinterpret_cast<void*>(11), reinterpret_cast<void*>(111), &second};
  probe.m_counter.m_firstLink = &first;
  probe.m_counter.m_deleter = &SDeleterLog::Delete;
  SDeleterLog::ms_calls = 0;

  // The temporary takes the count from 0 to 1 and Reset drops it back to 0, so this one line is a
  // complete last release.
  CbReferencePtr<CCountedProbe>(&probe).Reset();

  EXPECT_EQ(SDeleterLog::ms_calls.load(), 1);
  EXPECT_EQ(SDeleterLog::ms_lastObject, &probe);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(probe.m_counter.m_firstLink, nullptr);
  for (const SReferenceLink* link : {&first, &second, &third}) {
    EXPECT_EQ(link->m_object, nullptr);
    EXPECT_EQ(link->m_cleared, nullptr);
    EXPECT_EQ(link->m_next, nullptr);
  }
  // Emptying a link spares m_kept, which still holds the value it was built with.
  EXPECT_EQ(first.m_kept, reinterpret_cast<void*>(11));
  EXPECT_EQ(third.m_kept, reinterpret_cast<void*>(33));
}

// Destroys itself while checking that the final release has left the section.
class CSectionCheckingProbe : public CCountedProbe {
 public:
  ~CSectionCheckingProbe() override {
    // m_counter belongs to a base class, which is destroyed after this body has run, so it can
    // still be used here. The outcome goes to a static because the object is gone when the test
    // reads it.
    CbCriticalSection& section = ReferenceCounter_GetCriticalSection(&m_counter);
    ms_sectionWasFree = section.TryEnter();
    if (ms_sectionWasFree) section.Leave();
  }
  static inline bool ms_sectionWasFree = false;
};

TEST(ReferenceRelease, LeavesTheSectionBeforeDestroying) {
  for (const ReleaseFunction release : kReleases) {
    // Cleared for each release function, or a success of the first would hide a failure of the
    // second.
    CSectionCheckingProbe::ms_sectionWasFree = false;
    release(CbReferencePtr<CSectionCheckingProbe>(new CSectionCheckingProbe).Detach());
    EXPECT_TRUE(CSectionCheckingProbe::ms_sectionWasFree);
  }
}

TEST(ReferenceRelease, ManyThreadsTakingAndDroppingDestroyExactlyOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  for (int trial = 0; trial < 5; ++trial) {
    std::atomic<int> destroyed{0};
    auto* shared = new CbReferencePtr<CCountedProbe>(new CCountedProbe(&destroyed));
    // Eight copies and the original make nine references; deleting the original leaves eight, one
    // for each thread.
    std::vector<CbReferencePtr<CCountedProbe>> starts(kThreads, *shared);
    delete shared;  // only the threads' references remain
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // Moving the start into the thread leaves no reference in the vector, which would keep the
      // object alive past the joins. The lambda is mutable because it resets its own pointer.
      threads.emplace_back([mine = std::move(starts[t])]() mutable {
        for (int i = 0; i < kRounds; ++i) {
          // A round adds two references on top of the thread's own and drops them again, so the
          // count cannot reach zero before that one is reset.
          CbReferencePtr<CCountedProbe> copy(mine);
          CbReferencePtr<CCountedProbe> another(copy);
        }
        EXPECT_GE(mine->Count(), 1u);
        mine.Reset();
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(destroyed.load(), 1);
  }
}

TEST(ReferenceRelease, SectionsAreStablePerAddress) {
  int a = 0, b = 0;
  EXPECT_EQ(&ReferenceCounter_GetCriticalSection(&a), &ReferenceCounter_GetCriticalSection(&a));
  (void)b;
}

}  // namespace
