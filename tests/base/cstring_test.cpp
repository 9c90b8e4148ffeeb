/*
 * Tests the text class CStringT, in its char and wchar_t forms, mostly by doing the same to a text
 * and to a std::basic_string and comparing both with ExpectSame. Capacity is the window on
 * storage: 0 means that a text has no block of its own, because it is empty, a single ASCII
 * character or part of a pack. Shared predicts the first two cases, and Pack produces the third.
 * Injected allocation failures count allocations and show that a failed change alters nothing. The
 * last tests cover a text that outlives its module and the conversion from UTF-8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/cbdynamiclibrary.h"
#include "base/cstringt.h"
#include "injectedallocationfailure.h"

namespace {

template <class T>
class CStringTest : public ::testing::Test {};
using CharTypes = ::testing::Types<char, wchar_t>;
// Every TYPED_TEST of this suite runs once with char and once with wchar_t.
TYPED_TEST_SUITE(CStringTest, CharTypes);

// Compares by length and view, so characters behind an embedded NUL count too; the terminator is
// read separately at the index just past the text.
template <class T>
void ExpectSame(const CStringT<T>& text, const std::basic_string<T>& model) {
  ASSERT_EQ(text.GetLength(), model.size());
  ASSERT_EQ(text.View(), std::basic_string_view<T>(model));
  ASSERT_EQ(text.GetString()[model.size()], T()) << "the text stays NUL-terminated";
  // Capacity 0 is allowed for a text with characters, since those may lie in a shared block or a
  // pack.
  ASSERT_TRUE(text.GetCapacity() >= text.GetLength() || text.GetCapacity() == 0);
}

// True when a text of these characters takes no block of its own.
template <class T>
bool Shared(const std::basic_string<T>& text) {
  // The cast matters where char is signed: 0xE9 would be negative there and pass as less than 128.
  // A lone NUL is excluded and gets its own block.
  return text.empty() || (text.size() == 1 && text[0] != T() && static_cast<std::make_unsigned_t<T>>(text[0]) < 128);
}

// Gives `texts` the characters of `models`, all in one pack.
template <class T>
void Pack(std::initializer_list<std::pair<CStringT<T>*, std::basic_string<T>>> texts) {
  // The callback receives only an index, so entry i of both vectors must describe the same text.
  // The characters come from these copies, not from the targets that are being replaced.
  std::vector<typename CStringT<T>::SPackedText> packed;
  std::vector<std::basic_string<T>> models;
  for (const auto& [text, model] : texts) {
    packed.push_back({text, model.size()});
    models.push_back(model);
  }
  CStringT<T>::AssignPacked(packed.data(), packed.size(), [&](std::size_t i, T* chars) {
    std::char_traits<T>::copy(chars, models[i].data(), models[i].size());
  });
}

// Every operation, on a text and on std::basic_string side by side, in a fixed
// pseudo-random order; the operands are often parts of the text itself, and the
// text is now and then packed with a sibling, which no change of it may touch.
TYPED_TEST(CStringTest, FollowsAStandardStringThroughEveryOperation) {
  using T = TypeParam;
  using S = std::basic_string<T>;
  // The fixed seed repeats the same sequence on every run, so the step number in the trace is
  // enough to find a failure again.
  std::mt19937 random(7);
  // Gives a number from 0 to bound - 1, and 0 for a bound of 0, which would otherwise divide by
  // zero.
  const auto pick = [&](std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(random() % bound); };
  CStringT<T> text;
  S model;
  CStringT<T> sibling;
  S siblingModel;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    // Together these stay inside the text: with 10 characters, from is 0 to 10, and from = 4
    // leaves a count of 0 to 6. An empty part at the very end is possible.
    const std::size_t from = pick(model.size() + 1);
    const std::size_t count = pick(model.size() - from + 1);
    switch (random() % 14) {
      case 0: {  // a part of itself appended
        const S part = model.substr(from, count);
        // The view points into the text that grows, so Append must still read the old characters
        // correctly when it moves to a larger block.
        text.Append(text.View().substr(from, count));
        model += part;
        break;
      }
      case 1:
        text += text;
        model += S(model);
        break;
      case 2: {
        const T ch = static_cast<T>('a' + pick(26));
        text += ch;
        model += ch;
        break;
      }
      case 3: {  // a part of itself, as a text of its own
        text = CStringT<T>(text.View().substr(from, count));
        model = model.substr(from, count);
        break;
      }
      case 4: {
        const std::size_t length = pick(model.size() * 2 + 8);
        T* chars = text.Resize(length);
        // Writes only the added tail, and must do so while model still has the old size: growing
        // from 5 to 8 characters writes '5', '6' and '7'. When the text shrinks, the loop does
        // nothing.
        for (std::size_t i = model.size(); i < length; ++i) chars[i] = static_cast<T>('0' + i % 10);
        const std::size_t kept = model.size();
        model.resize(length);
        for (std::size_t i = kept; i < length; ++i) model[i] = static_cast<T>('0' + i % 10);
        break;
      }
      case 5: {
        const std::size_t length = pick(40);
        // All characters are written afterwards, so the test does not depend on what Overwrite
        // leaves in them.
        T* chars = text.Overwrite(length);
        model.assign(length, T('x'));
        for (std::size_t i = 0; i < length; ++i) chars[i] = T('x');
        break;
      }
      // Reserving may change the capacity but not the text, so the model stays as it is.
      case 6: text.Reserve(model.size() + pick(64)); break;
      case 7: {
        const CStringT<T> copy(text);
        ExpectSame(copy, model);
        ASSERT_EQ(copy.GetCapacity(), Shared(model) ? 0 : model.size()) << "a copy allocates exactly its length";
        break;
      }
      case 8: {
        CStringT<T> moved(std::move(text));
        ExpectSame(moved, model);
        ASSERT_TRUE(text.IsEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
        text = std::move(moved);
        break;
      }
      case 9: {
        // Self-assignment must keep the text; the reference avoids the warning some compilers give
        // for a plain text = text.
        const CStringT<T>& self = text;
        text = self;
        break;
      }
      case 10: {  // an embedded NUL
        // From here on the length, not the first NUL, must decide where the text ends.
        text += T();
        model += T();
        break;
      }
      case 11:
        // Clears in about one of 112 steps (1/14 times 1/8), which lets the text grow long in
        // between.
        if (pick(8) == 0) {
          text.Empty();
          model.clear();
        }
        break;
      case 12:  // packed with the sibling, from a part of itself
        siblingModel = S(pick(20), static_cast<T>('A' + step % 26));
        // The model is cut first and Pack copies it, so the new characters do not depend on the
        // block that text gives up.
        model = model.substr(from, count);
        Pack<T>({{&sibling, siblingModel}, {&text, model}});
        break;
      case 13:  // the sibling's text, by copy
        text = sibling;
        model = siblingModel;
        break;
    }
    // Checked after every step, although most steps change only text: a write into a block that
    // both share would show up here.
    ExpectSame(sibling, siblingModel);
    // Case 1 doubles the text, so without this limit its length would grow exponentially over the
    // 4000 steps.
    if (model.size() > 3000) {
      text = CStringT<T>(text.View().substr(0, 100));
      model.resize(100);
    }
    ExpectSame(text, model);
    // A failed ASSERT in ExpectSame returns only from that helper, so the loop has to be left
    // here.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TYPED_TEST(CStringTest, EmptyTextsAllocateNothing) {
  using T = TypeParam;
  const T* none = nullptr;
  const T empty[] = {T()};
  CStringT<T> filled(std::basic_string<T>(20, T('a')));
  CStringT<T> moved(std::move(filled));
  // A copy of 20 characters that is then emptied: Empty must give up the block, or the capacity
  // check below fails.
  CStringT<T> emptied(moved);
  emptied.Empty();
  // Covers the ways to become empty. A null pointer counts as the empty text even with a length of
  // 5, and filled is used here in its moved-from state.
  const CStringT<T> texts[] = {
      CStringT<T>(), CStringT<T>(none), CStringT<T>(empty), CStringT<T>(none, 5), CStringT<T>(CStringT<T>()), filled,
      emptied};
  for (const CStringT<T>& text : texts) {
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.GetCapacity(), 0u);
    EXPECT_EQ(text.GetString()[0], T());
    // Comparing with a null pointer must work and treat it as the empty text.
    EXPECT_EQ(text, none);
  }
}

// Texts packed together read as themselves; a copy has a block of its own; a
// change of one gives it a block of its own and leaves the others as they were.
TYPED_TEST(CStringTest, PackedTextsShareOneBlockUntilTheyChange) {
  using T = TypeParam;
  using S = std::basic_string<T>;
  // An ordinary text, an empty one, a single ASCII character, a long one and one made only of
  // NULs, so that the pack mixes texts which alone would be stored differently.
  const S models[] = {S(5, T('a')), S(), S(1, T('b')), S(300, T('c')), S(2, T())};
  CStringT<T> texts[5];
  texts[1] = CStringT<T>(S(40, T('w')));  // replaced by the empty text
  typename CStringT<T>::SPackedText packed[5];
  for (int i = 0; i < 5; ++i) packed[i] = {&texts[i], models[i].size()};
  {
    // Arms a failure for the second allocation. If it has not fired after the packing, the whole
    // pack took at most one. The scope ends before the checks below, which may allocate.
    testsupport::CInjectedAllocationFailure second(2);
    CStringT<T>::AssignPacked(packed, 5, [&](std::size_t i, T* chars) {
      std::char_traits<T>::copy(chars, models[i].data(), models[i].size());
    });
    EXPECT_FALSE(second.Fired()) << "one allocation for all the texts";
  }
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ExpectSame(texts[i], models[i]);
    // No capacity of its own tells a packed text that it must move to a new block before it
    // changes.
    EXPECT_EQ(texts[i].GetCapacity(), 0u);
  }
  EXPECT_EQ(texts[1].GetString(), CStringT<T>().GetString()) << "an empty text is the shared empty one";

  CStringT<T> copies[5] = {texts[0], texts[1], texts[2], texts[3], texts[4]};
  CStringT<T> assigned;
  assigned = texts[3];
  EXPECT_EQ(assigned.GetCapacity(), models[3].size()) << "a copy allocates exactly its length";
  for (int i = 0; i < 5; ++i) ExpectSame(copies[i], models[i]);

  // Each change takes another route out of the pack: appending, shrinking to nothing, overwriting
  // and reserving. The last line replaces a copy, which must not reach back to texts[3].
  texts[0] += T('!');
  texts[2].Resize(0);
  texts[3].Overwrite(3)[0] = T('z');
  texts[4].Reserve(10);
  copies[3] = CStringT<T>(S(1, T('q')));
  EXPECT_EQ(texts[0].Str(), models[0] + T('!'));
  // Five characters and the added '!' need room for 6.
  EXPECT_GE(texts[0].GetCapacity(), 6u);
  EXPECT_TRUE(texts[2].IsEmpty());
  EXPECT_EQ(texts[3].GetAt(0), T('z'));
  ExpectSame(texts[4], models[4]);
  EXPECT_GE(texts[4].GetCapacity(), 10u);
  ExpectSame(assigned, models[3]);
  ExpectSame(copies[3], S(1, T('q')));
  for (int i : {0, 1, 2, 4}) ExpectSame(copies[i], models[i]);

  // Refused packs change no target.
  CStringT<T> kept(S(3, T('k')));
  // The first entry is acceptable and only the second is too long, so kept stays unchanged only if
  // all lengths are checked before any text is assigned.
  const typename CStringT<T>::SPackedText tooLong[] = {{&kept, 2}, {&texts[0], SIZE_MAX / 2}};
  const auto fill = [](std::size_t, T* chars) { chars[0] = chars[1] = T('x'); };
  EXPECT_THROW(CStringT<T>::AssignPacked(tooLong, 2, fill), std::length_error);
  ExpectSame(kept, S(3, T('k')));
  testsupport::CInjectedAllocationFailure first(1);
  const typename CStringT<T>::SPackedText two[] = {{&kept, 2}, {&texts[2], 2}};
  // Where allocations cannot be made to fail, the pack simply succeeds. The checks that the
  // targets are unchanged therefore apply only if the failure fired.
  try {
    CStringT<T>::AssignPacked(two, 2, fill);
  } catch (const std::bad_alloc&) {
  }
  if (first.Fired()) {
    ExpectSame(kept, S(3, T('k')));
    EXPECT_TRUE(texts[2].IsEmpty());
  }
}

// The texts of a pack, released on several threads at once, free it once
// (sanitizers watch the counting).
TEST(CStringPacks, TextsOfAPackAreReleasedFromManyThreads) {
  // Every round builds one pack and moves each of its texts into a thread, so whichever thread
  // finishes last must free the block.
  constexpr int kThreads = 4;
  for (int round = 0; round < 50; ++round) {
    std::vector<CStringW> texts(kThreads);
    std::vector<CStringW::SPackedText> packed;
    for (CStringW& text : texts) packed.push_back({&text, 16});
    CStringW::AssignPacked(packed.data(), packed.size(), [](std::size_t i, wchar_t* chars) {
      for (int c = 0; c < 16; ++c) chars[c] = static_cast<wchar_t>(L'a' + i);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([own = std::move(texts[t]), t] {
        // Copies out of the pack while other threads may be releasing their parts of it.
        const CStringW copy(own);
        // Text t was filled with the letter 'a' + t, so thread 2 expects sixteen times 'c'.
        if (own.GetLength() != 16 || own.GetAt(0) != static_cast<wchar_t>(L'a' + t) || copy != own) std::abort();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
}

// Texts of one ASCII character share constant blocks; changing one changes no other.
TYPED_TEST(CStringTest, OneAsciiCharacterIsSharedAndCopiedOnChange) {
  using T = TypeParam;
  const CStringT<T> f(std::basic_string<T>(1, T('F')));
  CStringT<T> copies[] = {f, f, f, f};
  for (const CStringT<T>& copy : copies) {
    EXPECT_EQ(copy.GetCapacity(), 0u);
    // Equal addresses prove that the copies use the same block, not merely equal characters.
    EXPECT_EQ(copy.GetString(), f.GetString());
  }
  copies[0] += T('x');
  copies[1].Resize(0);
  copies[2].Overwrite(1)[0] = T('M');
  // Index 2 is left unwritten, so the checks look only at the length and the kept 'F'.
  copies[3].Resize(3)[1] = T('y');
  EXPECT_EQ(copies[0].Str(), (std::basic_string<T>{T('F'), T('x')}));
  EXPECT_TRUE(copies[1].IsEmpty());
  EXPECT_EQ(copies[2].Str(), std::basic_string<T>(1, T('M')));
  EXPECT_EQ(copies[3].GetLength(), 3u);
  EXPECT_EQ(copies[3].GetAt(0), T('F'));
  // The original is read after all changes, because a write into the shared block would appear
  // here.
  EXPECT_EQ(f.Str(), std::basic_string<T>(1, T('F')));
  EXPECT_EQ(f.GetString()[1], T());

  const T nul[] = {T()};
  const CStringT<T> oneNul(nul, 1);
  EXPECT_EQ(oneNul.GetLength(), 1u) << "a lone NUL is a character, not the empty text";
  // 0xE9 lies beyond ASCII, so even this single character gets a block of its own, with a capacity
  // of exactly 1.
  const CStringT<T> beyondAscii(std::basic_string<T>(1, static_cast<T>(0xE9)));
  EXPECT_EQ(beyondAscii.GetCapacity(), 1u);
}

TYPED_TEST(CStringTest, AppendingGrowsTheCapacityGeometrically) {
  using T = TypeParam;
  CStringT<T> text;
  int reallocations = 0;
  for (int i = 0; i < 100000; ++i) {
    const T* before = text.GetString();
    text += T('z');
    // A changed address counts as a reallocation. Doubling needs about 17 to reach 100000
    // characters and a factor of 1.5 about 29, both below 40; growing by a fixed 1000 would need
    // about 100.
    reallocations += text.GetString() != before;
  }
  EXPECT_EQ(text.GetLength(), 100000u);
  EXPECT_LE(reallocations, 40);
}

TYPED_TEST(CStringTest, ComparesAndHashesByTheWholeText) {
  using T = TypeParam;
  // The array has no terminator at its end. Read as a plain pointer it stops at the NUL in the
  // middle and gives "a", the same text as b.
  const T withNul[] = {T('a'), T(), T('b')};
  const CStringT<T> a(withNul, 3);
  const CStringT<T> b(withNul, 1);
  EXPECT_NE(a, b);
  EXPECT_TRUE(b < a);
  EXPECT_EQ(a, CStringT<T>(withNul, 3));
  EXPECT_EQ(std::hash<CStringT<T>>()(a), std::hash<CStringT<T>>()(CStringT<T>(withNul, 3)));
  EXPECT_EQ(b, withNul) << "a pointer compares as the NUL-terminated text";
  EXPECT_EQ(a.GetAt(2), T('b'));
  // The bound is the length: index 3 holds the terminator, which GetString shows but GetAt
  // refuses.
  EXPECT_THROW(a.GetAt(3), std::out_of_range);
}

// A text too long for the class, or an allocation that fails, throws and
// leaves the text as it was.
TYPED_TEST(CStringTest, AFailedGrowthLeavesTheTextAsItWas) {
  using T = TypeParam;
  CStringT<T> text(std::basic_string<T>(10, T('k')));
  const std::basic_string<T> before = text.Str();
  // Impossible lengths must be refused with length_error, which sets them apart from the bad_alloc
  // of a failed allocation further down.
  EXPECT_THROW(text.Resize(SIZE_MAX), std::length_error);
  EXPECT_THROW(text.Reserve(SIZE_MAX / 2), std::length_error);
  EXPECT_THROW(text.Overwrite(SIZE_MAX), std::length_error);
  ExpectSame(text, before);

  const CStringT<T> other(std::basic_string<T>(50, T('o')));
  // Each operation needs more room than the 10 characters of text: 60, 50, 100, 100 and 60. All of
  // them must therefore allocate, and the injected failure hits each one.
  const auto grow = [&](int operation) {
    switch (operation) {
      case 0: text.Append(other.View()); break;
      case 1: text = other; break;
      case 2: text.Resize(100); break;
      case 3: text.Reserve(100); break;
      case 4: text += other; break;
    }
  };
  {
    // Finds out whether injection works at all. The allocation functions are called directly
    // because a compiler may leave out an unused new-expression.
    testsupport::CInjectedAllocationFailure probe(1);
    try {
      ::operator delete(::operator new(16));
    } catch (const std::bad_alloc&) {
    }
    if (!probe.Fired()) GTEST_SKIP() << "allocations are not replaceable here";
  }
  for (int operation = 0; operation < 5; ++operation) {
    SCOPED_TRACE(operation);
    testsupport::CInjectedAllocationFailure failure(1);
    EXPECT_THROW(grow(operation), std::bad_alloc);
    // Disarmed before the comparison, so that a failure still pending cannot hit an allocation
    // made by the checks.
    failure.Disarm();
    ExpectSame(text, before);
  }
}

// A text handed out by a module stays valid once the module is gone: shared
// blocks belong to the base library, not to the module that used them.
TEST(CStringModules, ATextOutlivesTheModuleThatMadeIt) {
  // Declared outside the block so that the texts live on after the module is closed.
  CStringW texts[3];
  {
    CbDynamicLibrary module;
    ASSERT_TRUE(
        module.Open(CbDynamicLibrary::ExecutableDirectory() + CbDynamicLibrary::FileNameFor(L"cstring_test_module")))
        << CStringA(module.GetError()).GetString();
    const auto make = module.GetFunction<void (*)(CStringW*)>("MakeTexts");
    ASSERT_NE(make, nullptr);
    make(texts);
    ASSERT_TRUE(module.Close());
  }
  EXPECT_TRUE(texts[0].IsEmpty());
  EXPECT_EQ(texts[1], L"F");
  EXPECT_EQ(texts[2], L"Hartmann");
  // Growing the texts after the unload shows that leaving or releasing their old blocks needs no
  // code from the module.
  for (CStringW& text : texts) text += L'!';
  EXPECT_EQ(texts[0], L"!");
  EXPECT_EQ(texts[1], L"F!");
}

// Converting UTF-8 into a wide text.
TEST(CStringUtf8, ConvertsIntoExactlyTheRoomNeeded) {
  struct SCase {
    const char* name;
    std::string utf8;
    std::u32string codePoints;
  };
  const SCase cases[] = {
      {"ascii", "Hartmann", U"Hartmann"},
      {"empty", "", U""},
      {"one character", "F", U"F"},
      {"two-byte", "M\xC3\xBCller", U"M\u00FCller"},
      {"three-byte", "\xE2\x82\xAC 5", U"\u20AC 5"},
      {"four-byte", "a\xF0\x9F\x98\x80z", U"a\U0001F600z"},
      {"embedded NUL", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring expected;
    // The expected text is built from code points because its length depends on the platform:
    // U+1F600 takes two units where wchar_t has 16 bits and one where it has 32.
    for (const char32_t cp : c.codePoints) ASSERT_TRUE(Cb::AppendWide(expected, cp));
    CStringW text;
    ASSERT_TRUE(Cb::TryUtf8ToWide(c.utf8, text));
    EXPECT_EQ(text.View(), std::wstring_view(expected));
    EXPECT_EQ(text.GetCapacity(), Shared(expected) ? 0 : expected.size());
    EXPECT_EQ(text.GetString()[expected.size()], L'\0');

    CStringW roomy;
    // 64 characters are more than any case needs, so the conversion must write into the existing
    // block and keep its address.
    roomy.Reserve(64);
    const wchar_t* const before = roomy.GetString();
    ASSERT_TRUE(Cb::TryUtf8ToWide(c.utf8, roomy));
    EXPECT_EQ(roomy.View(), std::wstring_view(expected));
    // An empty result is left out, as it may switch to the shared empty text.
    if (!expected.empty()) {
      EXPECT_EQ(roomy.GetString(), before) << "the capacity it has is used";
    }
  }
}

TEST(CStringUtf8, RefusesMalformedTextAndKeepsTheOld) {
  const std::string malformed[] = {
      "\x80",              // a continuation byte alone
      "ab\xC3",            // cut short
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "ok\xFF",
  };
  for (const std::string& utf8 : malformed) {
    SCOPED_TRACE(::testing::PrintToString(utf8));
    CStringW text(L"kept");
    EXPECT_FALSE(Cb::TryUtf8ToWide(utf8, text));
    // In "ab\xC3" two good characters come before the error; they must not reach the target
    // either.
    EXPECT_EQ(text, L"kept");
  }
}

}  // namespace
