/*
 * Tests CbException through its interfaces: the place and thread it records, its clone, its dump
 * and its copies. CDerived shows what a derived class supplies for cloning: a type record, GetRTTI
 * and a factory function that copies the whole object.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/cbexception.h"
#include "base/cbthread.h"

namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size check must come first, or the subtraction would wrap around for a tail longer than
  // the text.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(Exception, RecordsPlaceFunctionAndThread) {
  try {
    throw CbException("dir/source.cpp", 98, "InvokeMessage");
  } catch (const IException& e) {
    EXPECT_STREQ(e.GetFilename(), "dir/source.cpp");
    EXPECT_EQ(e.GetCodeLine(), 98u);
    EXPECT_STREQ(e.GetFunctionName(), "InvokeMessage");
    EXPECT_EQ(e.GetThreadID(), static_cast<unsigned int>(GetCurrentThreadId()));
  }
  const CbException wide(CStringW(L"w\u00E4de.cpp"), 53);
  // The literal is split because a hex escape takes in all hex digits that follow, so "\xA4de"
  // would be read as one character.
  EXPECT_STREQ(wide.GetFilename(),
               "w\xC3\xA4"
               "de.cpp");
  EXPECT_STREQ(wide.GetFunctionName(), "");
  EXPECT_TRUE(wide.GetRTTI().IsKindOf(CbException::RTTI));
}

class CDerived : public CbException {
 public:
  static const CbRTTI RTTI;
  CDerived(int code, const CbException& inner) : CbException(CStringW(L"derived.cpp"), 7, inner, RTTI), m_code(code) {}
  const CbRTTI& GetRTTI() const override { return RTTI; }
  // Copies as CDerived, so m_code is kept; a source of another type makes the cast throw
  // std::bad_cast.
  static IObject* CloneByFactory(const IObject& source) {
    return static_cast<IObject*>(new CDerived(dynamic_cast<const CDerived&>(source)));
  }
  int m_code;
};
const CbRTTI CDerived::RTTI(L"CDerived", &CbException::RTTI, nullptr, &CDerived::CloneByFactory);

TEST(Exception, CloneGoesThroughTheTypeRecordAndKeepsTheInnerException) {
  // The inner exception is a temporary that ends with this statement, so the outer one must hold
  // its own copy.
  const CDerived original(5, CbException("inner.cpp", 3, "Inner"));
  std::unique_ptr<IException> copy = original.Clone();
  auto* derived = dynamic_cast<CDerived*>(copy.get());
  ASSERT_NE(derived, nullptr);
  EXPECT_EQ(derived->m_code, 5);
  EXPECT_EQ(derived->GetCodeLine(), 7u);
  ASSERT_NE(derived->GetInnerException(), nullptr);
  EXPECT_STREQ(derived->GetInnerException()->GetFunctionName(), "Inner");
  EXPECT_TRUE(CDerived::RTTI.IsKindOf(CbException::RTTI));
  EXPECT_FALSE(CbException::RTTI.IsKindOf(CDerived::RTTI));

  CStringW dumped;
  original.dump(dumped);
  const std::string narrow(CStringA(dumped).GetString());
  EXPECT_NE(narrow.find("CDerived at derived.cpp(7)"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("caused by: CbException at inner.cpp(3) in Inner"), std::string::npos) << narrow;
  EXPECT_TRUE(EndsWith(std::string(original.GetFilename()), "derived.cpp"));
}

TEST(Exception, CopyIsIndependentAndStartsWithItsOwnCount) {
  CbException original("a.cpp", 1, "F");
  // Simulates three holders of the original; they do not hold the copy, whose count must start at
  // 0.
  original.getReferenceCounter().m_count = 3;
  CbException copy(original);
  EXPECT_EQ(copy.getReferenceCounter().GetCount(), 0u);
  original = CbException("b.cpp", 2, "G");
  EXPECT_STREQ(copy.GetFilename(), "a.cpp");
}

}  // namespace
