// What an agent keeps after a large reply followed by a small one, counted by
// this program's own operator new and delete. On Windows a DLL allocates through
// its own runtime, so they would see none of the library's blocks, and texts made
// by the C++ runtime's DLL would come back to them: nothing is replaced there and
// the tests skip.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "agenttraits.h"
#include "serviceagent/cmessageserialize.h"

namespace {

std::atomic<long long> g_liveBytes{0};

}  // namespace

#if !defined(_WIN32)
namespace {

// Each block carries its size in front, on a boundary fit for any type.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  g_liveBytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return static_cast<char*>(block) + kHeader;
}

void CountedFree(void* pointer) noexcept {
  if (!pointer) return;
  void* block = static_cast<char*>(pointer) - kHeader;
  g_liveBytes.fetch_sub(static_cast<long long>(*static_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}

}  // namespace

// The replacements must be seen by the libraries too: not hidden like the rest.
#  define SA_REPLACEMENT __attribute__((visibility("default")))

SA_REPLACEMENT void* operator new(std::size_t size) { return CountedAllocate(size); }
SA_REPLACEMENT void* operator new[](std::size_t size) { return CountedAllocate(size); }
SA_REPLACEMENT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return CountedAllocate(size);
  } catch (...) {
    return nullptr;
  }
}
SA_REPLACEMENT void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
SA_REPLACEMENT void operator delete(void* pointer) noexcept { CountedFree(pointer); }
SA_REPLACEMENT void operator delete[](void* pointer) noexcept { CountedFree(pointer); }
SA_REPLACEMENT void operator delete(void* pointer, std::size_t) noexcept { CountedFree(pointer); }
SA_REPLACEMENT void operator delete[](void* pointer, std::size_t) noexcept { CountedFree(pointer); }
SA_REPLACEMENT void operator delete(void* pointer, const std::nothrow_t&) noexcept { CountedFree(pointer); }
SA_REPLACEMENT void operator delete[](void* pointer, const std::nothrow_t&) noexcept { CountedFree(pointer); }
#endif

namespace {

constexpr std::size_t kLargeTextChars = 1 << 20;

// A reply of the agent's class with one text field of kLargeTextChars characters.
Dto::CDtoStatus Large(const Dto::CDtoStatus&, const CStringW& text) {
  Dto::CDtoStatus d;
  d.SetStatusText(text);
  return d;
}
Dto::CDtoPatientManager Large(const Dto::CDtoPatientManager&, const CStringW& text) {
  Dto::CDtoPatientManager d;
  d.SetName(text);
  return d;
}
Dto::CDtoPatientData Large(const Dto::CDtoPatientData&, const CStringW& text) {
  Dto::CDtoPatientData d;
  d.SetComment(text);
  return d;
}
Dto::CDtoPatientDataList Large(const Dto::CDtoPatientDataList&, const CStringW& text) {
  Dto::CDtoPatientDataList d;
  d.SetPatientDataList({Large(Dto::CDtoPatientData(), text)});
  return d;
}
Dto::CDtoTalvorServer Large(const Dto::CDtoTalvorServer&, const CStringW& text) {
  Dto::CDtoTalvorServer d;
  d.SetName(text);
  return d;
}

std::wstring Xml(Dto::IDto&& dto) { return CMessageSerialize::Serialize(&dto).Str(); }

// The agents whose records hold texts (the date/time record holds numbers only).
template <class Traits>
class ReplyMemoryTest : public ::testing::Test {};
using TextAgentTraits =
    ::testing::Types<CServiceAgentStatusTraits, CServiceAgentPatientManagerTraits, CServiceAgentPatientDataTraits,
                     CServiceAgentPatientDataListTraits, CServiceAgentTalvorServerTraits>;
TYPED_TEST_SUITE(ReplyMemoryTest, TextAgentTraits, SAgentNames);

TYPED_TEST(ReplyMemoryTest, ASmallReplyGivesBackTheLargeOnesMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "the library's allocations are not counted here";
#endif
  using DtoType = typename TypeParam::DtoType;
  const auto agent = CreateAgent<TypeParam>();
  ASSERT_TRUE(agent);
  const DtoType sample = TypeParam::Sample();
  const std::wstring small = Xml(DtoType(sample));
  const std::wstring large = Xml(Large(DtoType(), CStringW(std::wstring(kLargeTextChars, L'x'))));
  const long long largeBytes = static_cast<long long>(kLargeTextChars * sizeof(wchar_t));

  agent->Receive(sample.GetTypeName(), small.c_str());
  const long long before = g_liveBytes.load();
  agent->Receive(sample.GetTypeName(), large.c_str());
  const long long holdingLarge = g_liveBytes.load() - before;
  if (holdingLarge < largeBytes / 2) GTEST_SKIP() << "the library's allocations are not counted here";

  agent->Receive(sample.GetTypeName(), small.c_str());
  EXPECT_EQ(dynamic_cast<const DtoType&>(*agent->GetResult()), sample);
  const long long kept = g_liveBytes.load() - before;
  EXPECT_LT(kept, largeBytes / 16) << "bytes kept after the small reply; " << holdingLarge
                                   << " held with the large one";
}

}  // namespace
