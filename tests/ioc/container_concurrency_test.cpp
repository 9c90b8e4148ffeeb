#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "countedobjects.h"
#include "ioc/ccontainer.h"

// Definitions, creations, releases, removals and clears on one thread racing
// lookups on several: every object is destroyed exactly once, and never while
// a reader holds it. Bounded by counts, not by time.
namespace {

constexpr int kNames = 2;
constexpr int kReaders = 4;
constexpr int kWriterRounds = 20000;
constexpr int kReaderRounds = 200000;

std::string NameOf(int i) { return "race." + std::to_string(i % kNames); }

TEST(ContainerConcurrencyTest, LookupsRacingEveryChangeSeeOnlyLiveObjects) {
  IOC::CContainer container;
  container.Clear();
  CCountedObject::ResetCounts();
  CCountedWrapper::ms_creations = 0;
  CCountedRegistration registration;
  std::atomic<int> deadSeen{0};
  std::atomic<int> found{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const IOC::CContainer view;
      CbReferencePtr<IReferenceCounted> held;  // now and then held across later lookups
      for (int i = 0; i < kReaderRounds; ++i) {
        const std::string name = NameOf(i + r);
        CbReferencePtr<IReferenceCounted> object = view.GetObjectByName(name.c_str(), 0);
        if (!object) continue;
        found.fetch_add(1, std::memory_order_relaxed);
        if (!static_cast<const CCountedObject*>(object.get())->IsAlive()) deadSeen.fetch_add(1);
        if (i % 16 == 0) held = std::move(object);
        if (held && !static_cast<const CCountedObject*>(held.get())->IsAlive()) deadSeen.fetch_add(1);
      }
    });
  }

  for (int i = 0; i < kWriterRounds; ++i) {
    const std::string name = NameOf(i / 6);  // each name in turn goes through every step
    switch (i % 6) {
      case 0: container.DefineObject(name.c_str(), "CCounted", 1); break;
      case 1:
      case 3: container.GetObjectByName(name.c_str(), 0); break;
      case 2:
      case 4: container.ReleaseObject(name.c_str()); break;
      case 5:
        if (i % 30 == 5) container.RemoveObject(name.c_str());
        if (i % 90 == 5) container.Clear();
        break;
    }
  }
  for (auto& reader : readers) reader.join();
  container.Clear();

  EXPECT_EQ(deadSeen.load(), 0) << "an object was destroyed while held";
  EXPECT_GT(CCountedObject::ms_created.load(), static_cast<std::uint64_t>(kNames));
  EXPECT_EQ(CCountedObject::ms_destroyed.load(), CCountedObject::ms_created.load());
  EXPECT_EQ(CCountedObject::ms_destroyedTwice.load(), 0u);
  EXPECT_EQ(CCountedWrapper::ms_creations.load(), CCountedObject::ms_created.load());
  EXPECT_EQ(container.GetObjectCount(), 0u);
}

}  // namespace
