/*
 * Checks the path from a numeric error id to a typed exception, and the exception classes
 * themselves. ErrorCodeAsEnum maps an id to a class's listed codes or its catch-all,
 * ThrowFromErrorId picks the class by the id's range, and the remaining tests cover type records,
 * cloning, nesting, assignment and catching by base. The expected codes in the first two tests
 * have to agree, since both describe the same mapping.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agenttraits.h"
#include "serviceagent/zucexceptionfactory.h"
#include "serviceagent/zucexceptionquorbin.h"
#include "serviceagent/zucexceptiontalvorserver.h"

namespace {

// Each pair is an id and its expected code. Ids next to the listed ones matter most: 6 stays 6 but
// 7 becomes 99, and 108 stays 108 but 109 becomes 199. An id of the other class, such as 101 or 3,
// also ends in the catch-all.
TEST(ErrorCodes, ErrorCodeAsEnumKeepsListedIdsAndCatchesTheRest) {
  const std::pair<int, int> server[] = {{1, 1}, {6, 6}, {0, 99}, {7, 99}, {-3, 99}, {99, 99}, {101, 99}};
  for (const auto& [id, code] : server) EXPECT_EQ(ZuCExceptionTalvorServer::ErrorCodeAsEnum(id), code) << id;
  const std::pair<int, int> quorbin[] = {{101, 101}, {108, 108}, {109, 199}, {100, 199}, {199, 199}, {3, 199}};
  for (const auto& [id, code] : quorbin) EXPECT_EQ(ZuCExceptionQuorbin::ErrorCodeAsEnum(id), code) << id;
}

struct SFactoryCase {
  int id;
  const CbRTTI* type;  // null: a plain CbException
  int code;
};

// The cases sit on the edges of the ranges: ids up to 99, zero and negatives included, give
// ZuCExceptionTalvorServer, 101 to 199 give ZuCExceptionQuorbin, and 100 or anything from 200
// gives a plain CbException.
TEST(ErrorFactory, TheIdAloneChoosesTheClass) {
  const SFactoryCase cases[] = {
      {0, &ZuCExceptionTalvorServer::RTTI, 99},
      {6, &ZuCExceptionTalvorServer::RTTI, 6},
      {7, &ZuCExceptionTalvorServer::RTTI, 99},
      {-3, &ZuCExceptionTalvorServer::RTTI, 99},
      {99, &ZuCExceptionTalvorServer::RTTI, 99},
      {100, nullptr, 0},
      {101, &ZuCExceptionQuorbin::RTTI, 101},
      {108, &ZuCExceptionQuorbin::RTTI, 108},
      {109, &ZuCExceptionQuorbin::RTTI, 199},
      {150, &ZuCExceptionQuorbin::RTTI, 199},
      {199, &ZuCExceptionQuorbin::RTTI, 199},
      {200, nullptr, 0},
      {250, nullptr, 0},
  };
  for (const auto& c : cases) {
    try {
      ServiceAgent::ThrowFromErrorId(c.id, CStringW(L"caller.cpp"), 777);
    } catch (const ZuCAdminException& e) {
      ASSERT_NE(c.type, nullptr) << c.id;
      EXPECT_TRUE(e.Is(*c.type)) << c.id;
      EXPECT_STREQ(e.GetFilename(), "caller.cpp");
      // Typed exceptions carry the file and line handed in by the caller, here 777, not the place
      // of the throw.
      EXPECT_EQ(e.GetCodeLine(), 777u);
      // Each class has its own code enumeration, so the exception is cast to the expected class
      // before the codes are compared as int.
      const int code = c.type == &ZuCExceptionQuorbin::RTTI
                           ? static_cast<int>(dynamic_cast<const ZuCExceptionQuorbin&>(e).GetCode())
                           : static_cast<int>(dynamic_cast<const ZuCExceptionTalvorServer&>(e).GetCode());
      EXPECT_EQ(code, c.code) << c.id;
      EXPECT_EQ(e.GetExtraValue(), 0u);
    } catch (const CbException& e) {
      EXPECT_EQ(c.type, nullptr) << c.id;
      EXPECT_TRUE(EndsWith(e.GetFilename(), "zucexceptionfactory.cpp")) << e.GetFilename();
      // The plain exception reports its own throw, so 53 is a line of zucexceptionfactory.cpp and
      // must follow when that statement moves.
      EXPECT_EQ(e.GetCodeLine(), 53u);
      EXPECT_TRUE(e.GetRTTI().IsKindOf(CbException::RTTI));
    }
  }
}

TEST(ErrorExceptions, TypeRecordsCloningAndTheExtraValue) {
  const ZuCExceptionQuorbin quorbin(ZuCExceptionQuorbin::eCode103, 42, CStringW(L"q.cpp"), 5);
  EXPECT_EQ(quorbin.GetExtraValue(), 42u);
  // Is asks for the exact type, whereas IsKindOf also accepts a base; the same record therefore
  // gives false here and true in the next check.
  EXPECT_FALSE(quorbin.Is(CbException::RTTI));
  EXPECT_TRUE(quorbin.IsKindOf(CbException::RTTI));
  EXPECT_TRUE(quorbin.Is(ZuCExceptionQuorbin::RTTI));
  EXPECT_FALSE(quorbin.IsKindOf(ZuCExceptionTalvorServer::RTTI));
  EXPECT_STREQ(quorbin.GetClassNameW(), L"ZuCExceptionQuorbin");

  const CbRTTI::CloneFunction clone = ZuCExceptionQuorbin::RTTI.GetCloneFunction();
  ASSERT_NE(clone, nullptr);
  // The clone belongs to the caller, hence the unique_ptr. Going in as an IObject shows that the
  // type record, not the static type, decides what is built, and that code and extra value come
  // along.
  std::unique_ptr<IObject> copy(ZuCExceptionQuorbin::RTTI.Clone(static_cast<const IObject&>(quorbin)));
  const auto* cloned = dynamic_cast<const ZuCExceptionQuorbin*>(copy.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(&cloned->GetRTTI(), &ZuCExceptionQuorbin::RTTI);
  EXPECT_EQ(cloned->GetCode(), ZuCExceptionQuorbin::eCode103);
  EXPECT_EQ(cloned->GetExtraValue(), 42u);

  // Clone through the base's IException goes through the type record as well.
  const CbException& asBase = quorbin;
  std::unique_ptr<IException> viaBase = asBase.Clone();
  EXPECT_NE(dynamic_cast<const ZuCExceptionQuorbin*>(viaBase.get()), nullptr);

  const ZuCExceptionTalvorServer inner(ZuCExceptionTalvorServer::eCode2, CStringW(L"i.cpp"), 1);
  // This constructor takes another exception as the inner one; the cast below shows that it keeps
  // its full class and is not cut down to a base.
  const ZuCExceptionTalvorServer outer(ZuCExceptionTalvorServer::eCodeOther, CStringW(L"o.cpp"), 2, inner);
  EXPECT_EQ(outer.GetExtraValue(), 0u);
  ASSERT_NE(outer.GetInnerException(), nullptr);
  EXPECT_NE(dynamic_cast<const ZuCExceptionTalvorServer*>(outer.GetInnerException()), nullptr);
  ZuCExceptionTalvorServer assigned(ZuCExceptionTalvorServer::eCode1, CStringW(L"a.cpp"), 3);
  assigned = outer;
  EXPECT_EQ(assigned.GetCode(), ZuCExceptionTalvorServer::eCodeOther);
  EXPECT_STREQ(assigned.GetFilename(), "o.cpp");
}

// A handler for a base matches only if that base is accessible and unambiguous. A change to the
// inheritance that broke this would let the exception escape the try block, and the test would
// fail.
TEST(ErrorExceptions, CatchableAsEveryBase) {
  int caught = 0;
  try {
    throw ZuCExceptionTalvorServer(ZuCExceptionTalvorServer::eCode4, CStringW(L"f"), 1);
  } catch (const IReferenceCounted&) {
    ++caught;
  }
  try {
    throw ZuCExceptionQuorbin(ZuCExceptionQuorbin::eCode104, CStringW(L"f"), 1);
  } catch (const IObject& e) {
    EXPECT_EQ(&e.GetRTTI(), &ZuCExceptionQuorbin::RTTI);
    ++caught;
  }
  EXPECT_EQ(caught, 2);
}

}  // namespace
