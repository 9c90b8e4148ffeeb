/*
 * Tests the container by running short scripts of calls, held in a table, against a class whose
 * objects count their own creation and destruction. One parameterized test interprets the steps in
 * order, and the fixture around it registers the factory, zeroes the counts and finally checks
 * that created and destroyed agree. A separate test fills the container with thousands of names to
 * exercise its index. Steps within a row build on one another, so their order matters; rows start
 * from a cleared container.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "countedobjects.h"
#include "ioc/ccontainer.h"

// The container's definitions, creations, lookups and releases, one table row
// per sequence of calls; the wrapper of class "CCounted" counts what it makes.
namespace {

// The instructions of the table. A step's value is the expected result: zero or nonzero for calls
// that return a bool, an exact number for the three counts, and unused by the rest.
enum EOp {
  eDefine,          // DefineObject(name, "CCounted", 1) returns value
  eDefineDeclined,  // DefineObject(name, "CCounted", -1): the factory will decline
  eDefineString,    // DefineObject(name, "CCounted", std::string) returns value
  eDefineUnknown,   // DefineObject(name, "CUnknown", 1) returns value
  eLookup,          // GetObjectByName finds an object: value
  eLookupSame,      // finds the object the last lookup of the name found
  eHold,            // keeps the object found under name until eDrop
  eDrop,
  eRelease,  // ReleaseObject returns value
  eRemove,   // RemoveObject returns value
  eClear,
  eIsDefined,  // IsDefined returns value
  eRegister,   // the CCounted factory, registered or withdrawn
  eUnregister,
  eObjects,    // GetObjectCount is value
  eCreated,    // objects created so far: value
  eDestroyed,  // objects destroyed so far: value
};

// One instruction with its operand and expectation. Steps that need no name carry an empty one,
// which then shows only in the trace message.
struct SStep {
  EOp m_op;
  const char* m_name;
  int m_value;
};

struct SCase {
  const char* m_what;
  std::vector<SStep> m_steps;
};

// To read a row, follow who holds the object. In "clear withdraws everything", "a" was looked up
// and let go while "b" is held by the test, so eClear destroys one object and the count is 1;
// eDrop gives up the last reference to "b" and the count becomes 2. Counts run from the start of
// the row, so after a release and a new lookup eCreated is 2 although eObjects would be 1.
const SCase kCases[] = {
    {"the first lookup creates, later ones find the same object",
     {{eDefine, "a", 1},
      {eObjects, "", 0},
      {eLookup, "a", 1},
      {eLookupSame, "a", 0},
      {eCreated, "", 1},
      {eObjects, "", 1}}},
    {"a name is defined once", {{eDefine, "a", 1}, {eDefine, "a", 0}, {eDefineUnknown, "a", 0}, {eIsDefined, "a", 1}}},
    {"an empty or non-UTF-8 name is refused",
     {{eDefine, "", 0}, {eDefine, "\xff", 0}, {eDefine, "a\xc3", 0}, {eIsDefined, "", 0}}},
    {"a name not defined finds nothing and releases nothing",
     {{eLookup, "b", 0}, {eRelease, "b", 0}, {eRemove, "b", 0}, {eIsDefined, "b", 0}, {eCreated, "", 0}}},
    {"a release keeps the definition; the next lookup makes a new object",
     {{eDefine, "a", 1},
      {eLookup, "a", 1},
      {eRelease, "a", 1},
      {eDestroyed, "", 1},
      {eRelease, "a", 0},
      {eIsDefined, "a", 1},
      {eObjects, "", 0},
      {eLookup, "a", 1},
      {eCreated, "", 2}}},
    {"a released object lives while a caller holds it",
     {{eDefine, "a", 1},
      {eHold, "a", 0},
      {eRelease, "a", 1},
      {eDestroyed, "", 0},
      {eDrop, "a", 0},
      {eDestroyed, "", 1}}},
    {"a remove withdraws object and definition",
     {{eDefine, "a", 1},
      {eLookup, "a", 1},
      {eRemove, "a", 1},
      {eDestroyed, "", 1},
      {eIsDefined, "a", 0},
      {eLookup, "a", 0},
      {eRemove, "a", 0},
      {eDefine, "a", 1}}},
    {"a remove of a definition never created destroys nothing",
     {{eDefine, "a", 1}, {eRemove, "a", 1}, {eDestroyed, "", 0}, {eCreated, "", 0}}},
    {"clear withdraws everything",
     {{eDefine, "a", 1},
      {eDefine, "b", 1},
      {eLookup, "a", 1},
      {eHold, "b", 0},
      {eClear, "", 0},
      {eDestroyed, "", 1},
      {eIsDefined, "a", 0},
      {eIsDefined, "b", 0},
      {eObjects, "", 0},
      {eDrop, "b", 0},
      {eDestroyed, "", 2}}},
    {"a declining factory creates nothing, and is asked again",
     {{eDefineDeclined, "a", 1}, {eLookup, "a", 0}, {eLookup, "a", 0}, {eObjects, "", 0}, {eCreated, "", 0}}},
    {"a class without a factory creates nothing until one is registered",
     {{eUnregister, "", 0}, {eDefine, "a", 1}, {eLookup, "a", 0}, {eRegister, "", 0}, {eLookup, "a", 1}}},
    {"an argument of another type than the wrapper lists is refused at definition",
     {{eDefineString, "a", 0}, {eIsDefined, "a", 0}, {eCreated, "", 0}}},
    {"an argument of another type defined before the wrapper is registered creates nothing",
     {{eUnregister, "", 0}, {eDefineString, "a", 1}, {eRegister, "", 0}, {eLookup, "a", 0}, {eCreated, "", 0}}},
    {"a class of unknown factory with any argument is defined", {{eDefineUnknown, "a", 1}, {eLookup, "a", 0}}},
};

// Gives each row a cleared container, zeroed counts and a registered factory, and checks the
// balance of objects when the row is done.
class ContainerTest : public ::testing::TestWithParam<SCase> {
 protected:
  void SetUp() override {
    // Cleared before the counts are zeroed, so objects destroyed by this call do not enter the
    // row's figures.
    m_container.Clear();
    CCountedObject::ResetCounts();
    IOC::GetLocalLibrary()->RegisterCreateFunction("create_CCounted_Wrapper", &CreateCountedWrapper);
  }
  void TearDown() override {
    // The test's own references go first: an object still held would survive Clear and leave the
    // destroyed count one short. This also covers a row that stopped at a failed assertion between
    // eHold and eDrop.
    m_held.clear();
    m_container.Clear();
    IOC::GetLocalLibrary()->UnregisterCreateFunction("create_CCounted_Wrapper");
    EXPECT_EQ(CCountedObject::ms_destroyed.load(), CCountedObject::ms_created.load()) << "every object destroyed";
    EXPECT_EQ(CCountedObject::ms_destroyedTwice.load(), 0u);
  }

  IOC::CContainer m_container;
  // References owned by the test, by name. They keep an object alive after the container has
  // released it.
  std::map<std::string, CbReferencePtr<IReferenceCounted>> m_held;
};

TEST_P(ContainerTest, Sequence) {
  // Plain addresses for comparison, never dereferenced. Counted references here would keep objects
  // alive and upset the eDestroyed steps.
  std::map<std::string, const IReferenceCounted*> lastFound;
  int index = 0;
  for (const SStep& step : GetParam().m_steps) {
    // Names the step in any failure message, since all rows run through the same few assertions.
    SCOPED_TRACE("step " + std::to_string(index++) + " on \"" + step.m_name + "\"");
    const bool expected = step.m_value != 0;
    switch (step.m_op) {
      case eDefine: EXPECT_EQ(m_container.DefineObject(step.m_name, "CCounted", 1), expected); break;
      // The definition itself succeeds, as -1 is a valid int; the wrapper refuses it only when a
      // lookup asks for the object.
      case eDefineDeclined: EXPECT_EQ(m_container.DefineObject(step.m_name, "CCounted", -1), expected); break;
      case eDefineString:
        EXPECT_EQ(m_container.DefineObject(step.m_name, "CCounted", std::string("1")), expected);
        break;
      case eDefineUnknown: EXPECT_EQ(m_container.DefineObject(step.m_name, "CUnknown", 1), expected); break;
      case eLookup:
      case eLookupSame: {
        // This reference ends with the step, so a later eRelease or eRemove destroys the object at
        // once unless eHold has kept it.
        const auto found = m_container.GetObjectByName(step.m_name, 0);
        if (step.m_op == eLookup) {
          EXPECT_EQ(static_cast<bool>(found), expected);
        } else {
          // A fatal assertion, because comparing addresses means nothing when no object was found.
          ASSERT_TRUE(found);
          EXPECT_EQ(found.get(), lastFound[step.m_name]);
        }
        // An empty result leaves the earlier address in place.
        if (found) lastFound[step.m_name] = found.get();
        break;
      }
      case eHold:
        // Holding is itself a lookup, so it creates the object if the name has none yet.
        m_held[step.m_name] = m_container.GetObjectByName(step.m_name, 0);
        ASSERT_TRUE(m_held[step.m_name]);
        break;
      case eDrop: m_held.erase(step.m_name); break;
      case eRelease: EXPECT_EQ(m_container.ReleaseObject(step.m_name), expected); break;
      case eRemove: EXPECT_EQ(m_container.RemoveObject(step.m_name), expected); break;
      case eClear: m_container.Clear(); break;
      case eIsDefined: EXPECT_EQ(m_container.IsDefined(step.m_name), expected); break;
      case eRegister:
        IOC::GetLocalLibrary()->RegisterCreateFunction("create_CCounted_Wrapper", &CreateCountedWrapper);
        break;
      case eUnregister: IOC::GetLocalLibrary()->UnregisterCreateFunction("create_CCounted_Wrapper"); break;
      // Counts objects that exist, not definitions: after eDefine alone it is still 0.
      case eObjects: EXPECT_EQ(m_container.GetObjectCount(), static_cast<std::size_t>(step.m_value)); break;
      case eCreated: EXPECT_EQ(CCountedObject::ms_created.load(), static_cast<std::uint64_t>(step.m_value)); break;
      case eDestroyed: EXPECT_EQ(CCountedObject::ms_destroyed.load(), static_cast<std::uint64_t>(step.m_value)); break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ContainerTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SCase>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // row's description cannot serve; the first row becomes "Case0".
                           return "Case" + std::to_string(info.index);
                         });

class ContainerManyNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_container.Clear(); }
  void TearDown() override { m_container.Clear(); }
  IOC::CContainer m_container;
};

// Enough names to grow the index several times, removed in an order that
// leaves gaps in every probe sequence.
TEST_F(ContainerManyNamesTest, EveryNameIsFoundUntilRemovedAndNamesListSorted) {
  // Needed for the one lookup near the end. It is declared first and so stays registered
  // throughout the test body.
  CCountedRegistration registration;
  constexpr int kCount = 3000;
  std::vector<std::string> names;
  // 7919 shares no factor with 3000, so the products modulo 3000 hit each number from 0 to 2999
  // once, in scattered order: 0, 1919, 838 and so on. The largest product, 2999 * 7919, is about
  // 23.7 million and fits an int.
  for (int i = 0; i < kCount; ++i) names.push_back("object." + std::to_string(i * 7919 % kCount));
  for (const auto& name : names) ASSERT_TRUE(m_container.DefineObject(name.c_str(), "CCounted", 1)) << name;
  for (const auto& name : names) ASSERT_TRUE(m_container.IsDefined(name.c_str())) << name;
  // A bare prefix of the defined names, and the number just past the largest one, must not match.
  EXPECT_FALSE(m_container.IsDefined("object."));
  EXPECT_FALSE(m_container.IsDefined("object.3000"));

  // Takes out positions 0, 3, 6 and so on, 1000 names in all, and leaves 2000.
  for (int i = 0; i < kCount; i += 3) ASSERT_TRUE(m_container.RemoveObject(names[i].c_str())) << names[i];
  std::vector<std::string> kept;
  for (int i = 0; i < kCount; ++i) {
    // Checks the removed names as well as the kept ones, so a removal that cut off a later name in
    // the index would show.
    ASSERT_EQ(m_container.IsDefined(names[i].c_str()), i % 3 != 0) << names[i];
    if (i % 3 != 0) kept.push_back(names[i]);
  }
  // Position 2999 is not a multiple of 3, so the last name was kept. Looking it up makes the only
  // object among 2000 definitions.
  ASSERT_TRUE(m_container.GetObjectByName(kept.back().c_str(), 0));
  EXPECT_EQ(m_container.GetObjectCount(), 1u);

  // The order is that of std::string, character by character: "object.10" comes before "object.2".
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(m_container.GetDefinedNames(), kept);
}

}  // namespace
