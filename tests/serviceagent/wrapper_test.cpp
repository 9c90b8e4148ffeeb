/*
 * Holds every agent's bean wrapper to one contract by running each typed test once per type in
 * AllAgentTraits. Most tests drive the wrapper directly with vectors of untyped pointers, then
 * check reference counts, held objects and logged events to see who owns what after success,
 * refusal or exception. The last test goes through IOC::CContainer and changes the library's table
 * of create functions for a moment, which is state shared with the other tests and has to be put
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>

#include "agenttraits.h"
#include "base/cbexception.h"
#include "base/cbthread.h"
#include "ioc/ccontainer.h"
#include "ioc/ilibraryconfiguration.h"
#include "recording.h"

namespace {

template <class Traits>
class WrapperTest : public ::testing::Test {
 protected:
  CEventLog m_log;
  std::unique_ptr<IOC::IBeanWrapper> m_wrapper{Traits::Create()};
  // Held only by the fixture at the start, so a count of 1 means that nobody else has a reference
  // and 2 that an agent took one.
  Workflow::ICommandProcessorPointer m_processor = Workflow::CCommandProcessor::Create("test");
};
TYPED_TEST_SUITE(WrapperTest, AllAgentTraits, SAgentNames);

TYPED_TEST(WrapperTest, MethodTableCountsAndRows) {
  IOC::SMethodInfo rows[10];
  // The fill makes a stray write visible: a byte the wrapper should leave alone must still read
  // 0xAB afterwards.
  std::memset(rows, 0xAB, sizeof(rows));
  // Without a row buffer the call returns the size of the table, whatever the count. With a
  // buffer, as below, it returns the number of rows written.
  EXPECT_EQ(TypeParam::GetMethods(0, nullptr), 4u);
  EXPECT_EQ(TypeParam::GetMethods(10, nullptr), 4u);
  EXPECT_EQ(this->m_wrapper->GetMethods(0, rows), 0u);
  EXPECT_EQ(static_cast<unsigned char>(rows[0].m_name[0]), 0xABu) << "count 0 writes nothing";

  EXPECT_EQ(TypeParam::GetMethods(2, rows), 2u);
  EXPECT_STREQ(rows[0].m_name, TypeParam::kClassName);
  EXPECT_EQ(rows[0].m_argumentCount, 1u);
  EXPECT_STREQ(rows[1].m_name, "SetCallbackFunction");
  EXPECT_EQ(static_cast<unsigned char>(rows[2].m_name[0]), 0xABu) << "count 2 writes two rows";

  // The smaller of the room and the table wins: room for 2 gave 2 rows above, room for 10 gives 4,
  // and the fifth row keeps its fill.
  EXPECT_EQ(this->m_wrapper->GetMethods(10, rows), 4u);
  const std::pair<const char*, std::uint64_t> expected[] = {
      {TypeParam::kClassName, 1}, {"SetCallbackFunction", 1}, {"Receive", 2}, {"Send", 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(rows[i].m_name, expected[i].first);
    EXPECT_EQ(rows[i].m_argumentCount, expected[i].second);
    const std::size_t length = std::strlen(expected[i].first);
    // Nothing may be written behind a name's terminator: for "Send", of length 4, bytes 5 to 55
    // must keep the fill. Indexing from the row's address relies on the name being at the row's
    // start.
    for (std::size_t b = length + 1; b < 56; ++b) {
      ASSERT_EQ(reinterpret_cast<const unsigned char*>(&rows[i])[b], 0xABu) << "row " << i << " byte " << b;
    }
  }
  EXPECT_EQ(static_cast<unsigned char>(rows[4].m_name[0]), 0xABu);
  EXPECT_STREQ(this->m_wrapper->GetClassName(), TypeParam::kClassName);
}

TYPED_TEST(WrapperTest, CreateRefusesAnotherClassOrCountWithoutThrowing) {
  auto handle = std::make_shared<CRecordingContext>(this->m_log);
  // An element is the address of a variable that holds the argument, not the argument itself; the
  // wrapper reads the processor pointer through it.
  std::vector<void*> arguments{&this->m_processor};
  std::vector<void*> noArguments;
  std::vector<void*> nullArgument{nullptr};
  // Each row spoils the name, the count or the vector. The first needs a class name this wrapper
  // does not serve, so it takes CServiceAgentStatus for the DateTime wrapper and
  // CServiceAgentDateTime for the others.
  const struct {
    const char* className;
    std::uint64_t count;
    const std::vector<void*>* arguments;
  } cases[] = {
      {std::strcmp(TypeParam::kClassName, "CServiceAgentDateTime") == 0 ? "CServiceAgentStatus"
                                                                        : "CServiceAgentDateTime",
       1, &arguments},
      {TypeParam::kClassName, 0, &arguments},
      {TypeParam::kClassName, 2, &arguments},
      {TypeParam::kClassName, 1, &noArguments},   // shorter than its count
      {TypeParam::kClassName, 1, &nullArgument},  // no variable behind the element
      {nullptr, 1, &arguments},
  };
  for (const auto& c : cases) {
    CbReferencePtr<IReferenceCounted> keep(new CLoggingObject(this->m_log, "kept"));
    IOC::HeldObjects held{keep};
    EXPECT_FALSE(this->m_wrapper->ExecCreateMethod(c.className, c.count, *c.arguments, handle, "n", held));
    EXPECT_EQ(held.size(), 1u) << "held objects stay with the caller";
    EXPECT_EQ(handle.use_count(), 1) << "the handle is released";
  }
  // Back to the fixture's own reference: no refused call kept the processor.
  EXPECT_EQ(this->m_processor->getReferenceCounter().GetCount(), 1u);
}

TYPED_TEST(WrapperTest, EmptyCommandProcessorThrowsTheWrapperException) {
  auto handle = std::make_shared<CRecordingContext>(this->m_log);
  Workflow::ICommandProcessorPointer empty;
  // Here the variable exists but the pointer in it is empty. That throws, unlike the null element
  // of the previous test, which is refused with an empty result.
  std::vector<void*> arguments{&empty};
  IOC::HeldObjects held;
  std::unique_ptr<IException> copy;
  // Handlers are tried in order, so CbException is ruled out before the general IException handler
  // looks at the details.
  try {
    this->m_wrapper->ExecCreateMethod(TypeParam::kClassName, 1, arguments, handle, "n", held);
    FAIL() << "no exception";
  } catch (const CbException&) {
    FAIL() << "the wrapper's exception is no CbException";
  } catch (const IException& e) {
    EXPECT_TRUE(EndsWith(e.GetFilename(), TypeParam::kWrapperFile)) << e.GetFilename();
    EXPECT_EQ(e.GetCodeLine(), TypeParam::kWrapperLine);
    // An unnamed namespace is expected in MSVC's spelling, as in
    // "`anonymous-namespace'::CServiceAgentStatus_Wrapper::ExecCreateMethod".
    EXPECT_EQ(std::string(e.GetFunctionName()),
              std::string("`anonymous-namespace'::") + TypeParam::kClassName + "_Wrapper::ExecCreateMethod");
    EXPECT_EQ(e.GetThreadID(), static_cast<unsigned int>(GetCurrentThreadId()));
    // The copy is read after the handler has ended and e is gone, so it must stand on its own.
    // typeid compares the dynamic types, which catches a clone cut down to a base class.
    copy = e.Clone();
    EXPECT_EQ(typeid(*copy), typeid(e));
  }
  ASSERT_TRUE(copy);
  EXPECT_TRUE(EndsWith(copy->GetFilename(), TypeParam::kWrapperFile));
  EXPECT_EQ(copy->GetCodeLine(), TypeParam::kWrapperLine);
  EXPECT_EQ(copy->GetThreadID(), static_cast<unsigned int>(GetCurrentThreadId()));
  EXPECT_EQ(handle.use_count(), 1);
}

TYPED_TEST(WrapperTest, CreateMakesADecoratorThatTakesTheHeldObjectsAndTellsTheContainer) {
  CEventLog log;
  auto context = std::make_shared<CRecordingContext>(log);
  CbReferencePtr<IReferenceCounted> shared(new CLoggingObject(log, "shared"));
  // The vector is the sole owner of "first" and "third", while "shared" has a second holder in
  // this test. Destroying the decorator must therefore release two objects and leave the middle
  // one alive.
  IOC::HeldObjects held{CbReferencePtr<IReferenceCounted>(new CLoggingObject(log, "first")), shared,
                        CbReferencePtr<IReferenceCounted>(new CLoggingObject(log, "third"))};
  std::vector<void*> arguments{&this->m_processor};
  CbReferencePtr<IReferenceCounted> object =
      this->m_wrapper->ExecCreateMethod(TypeParam::kClassName, 1, arguments, context, "agent-name", held);
  ASSERT_TRUE(object);
  EXPECT_TRUE(held.empty()) << "the decorator took the held objects over";
  EXPECT_EQ(object->getReferenceCounter().GetCount(), 1u);
  EXPECT_EQ(this->m_processor->getReferenceCounter().GetCount(), 2u) << "the agent keeps a reference";
  EXPECT_EQ(context.use_count(), 2) << "the decorator keeps one copy of the handle";
  EXPECT_NE(dynamic_cast<IServiceAgentProxy*>(object.get()), nullptr);

  // Taken before Reset empties the pointer; afterwards the address is only compared, not
  // dereferenced.
  const IReferenceCounted* address = object.get();
  object.Reset();
  // The order matters: the container is told first, under the name given at creation, then the
  // held objects go in the order of the vector.
  EXPECT_EQ(log.Events(), (std::vector<std::string>{"destroyed agent-name", "released first", "released third"}));
  EXPECT_EQ(context->m_lastObject, address);
  EXPECT_EQ(context.use_count(), 1);
  EXPECT_EQ(this->m_processor->getReferenceCounter().GetCount(), 1u);
  EXPECT_EQ(shared->getReferenceCounter().GetCount(), 1u) << "an object with other holders stays alive";
}

TYPED_TEST(WrapperTest, AnUnnamedDecoratorDoesNotCallTheContainer) {
  CEventLog log;
  auto context = std::make_shared<CRecordingContext>(log);
  // The empty name is what keeps the decorator silent. The temporary pointer is reset at once, so
  // the agent is gone before the count is read.
  CreateAgent<TypeParam>(context, "").Reset();
  EXPECT_EQ(context->GetDestroyedCount(), 0u);
}

// The callback is a plain function pointer that carries no state, so Remember leaves what it was
// given in these globals. A test has to clear g_called before it relies on it.
bool g_called = false;
std::wstring g_verb, g_body;
bool CB_STDCALL Remember(const TCHAR* verb, const TCHAR* body) {
  g_called = true;
  g_verb = verb;
  g_body = body;
  return true;
}

TYPED_TEST(WrapperTest, ExecMethodMatchesNameAndCountAndCallsTheAgent) {
  CbReferencePtr<IServiceAgentProxy> agent = CreateAgent<TypeParam>();
  ASSERT_TRUE(agent);
  IServiceAgentProxy::CallbackFunction callback = &Remember;
  TCHAR verb[] = L"POST";
  TCHAR body[] = L"<x/>";
  TCHAR* verbText = verb;
  TCHAR* bodyText = body;
  std::vector<void*> one{&callback};
  // For text the element is the address of a TCHAR* variable, one level above the characters. The
  // variables must live until the calls are done.
  std::vector<void*> two{&verbText, &bodyText};

  // Names match by case and the count must fit as well; a mismatch returns false and does not
  // throw.
  EXPECT_FALSE(this->m_wrapper->ExecMethod(agent.get(), "receive", 2, two));
  EXPECT_FALSE(this->m_wrapper->ExecMethod(agent.get(), "Send", 1, two));
  EXPECT_FALSE(this->m_wrapper->ExecMethod(agent.get(), "Send", 2, one)) << "vector shorter than its count";
  EXPECT_FALSE(this->m_wrapper->ExecMethod(agent.get(), "SetCallbackFunction", 2, two));

  g_called = false;
  // The callback has to be set before Send, which hands its verb and body to it.
  EXPECT_TRUE(this->m_wrapper->ExecMethod(agent.get(), "SetCallbackFunction", 1, one));
  EXPECT_TRUE(this->m_wrapper->ExecMethod(agent.get(), "Send", 2, two));
  EXPECT_TRUE(g_called);
  EXPECT_EQ(g_verb, L"POST");
  EXPECT_EQ(g_body, L"<x/>");
  TCHAR type[] = L"Dto.Unknown";
  TCHAR* typeText = type;
  std::vector<void*> reply{&typeText, &bodyText};
  // True tells that the method was found and called; a type name such as "Dto.Unknown" does not
  // turn it into false.
  EXPECT_TRUE(this->m_wrapper->ExecMethod(agent.get(), "Receive", 2, reply));
}

TYPED_TEST(WrapperTest, ExecMethodOnAnotherAgentsDecoratorIsABadCast) {
  const bool isDateTime = std::strcmp(TypeParam::kClassName, "CServiceAgentDateTime") == 0;
  CbReferencePtr<IServiceAgentProxy> other =
      isDateTime ? CreateAgent<CServiceAgentStatusTraits>() : CreateAgent<CServiceAgentDateTimeTraits>();
  IServiceAgentProxy::CallbackFunction callback = &Remember;
  std::vector<void*> one{&callback};
  // Name and count match here, so the call gets as far as converting the object, and the exception
  // comes from its type.
  EXPECT_THROW(this->m_wrapper->ExecMethod(other.get(), "SetCallbackFunction", 1, one), std::bad_cast);
}

TYPED_TEST(WrapperTest, ParameterTypesAreAppended) {
  std::vector<std::string> names{"kept"};
  EXPECT_TRUE(this->m_wrapper->GetMethodParameterTypes("Receive", 2, names));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "TCHAR *", "TCHAR *"}));
  names.clear();
  EXPECT_TRUE(this->m_wrapper->GetMethodParameterTypes(TypeParam::kClassName, 1, names));
  EXPECT_TRUE(this->m_wrapper->GetMethodParameterTypes("SetCallbackFunction", 1, names));
  EXPECT_TRUE(this->m_wrapper->GetMethodParameterTypes("Send", 2, names));
  EXPECT_EQ(names, (std::vector<std::string>{"Workflow::ICommandProcessorPointer",
                                             "IServiceAgentProxy::CallbackFunction", "TCHAR *", "TCHAR *"}));
  // The pairs miss by case, by count, or, for "Request", because the table does not list that
  // agent method. A miss must add nothing, so the four names from above remain.
  for (const auto& [name, count] : std::vector<std::pair<const char*, std::uint64_t>>{
           {"receive", 2}, {"Send", 1}, {TypeParam::kClassName, 0}, {"Request", 1}}) {
    EXPECT_FALSE(this->m_wrapper->GetMethodParameterTypes(name, count, names)) << name;
  }
  EXPECT_EQ(names.size(), 4u);
}

// The container checks a definition's argument types against the constructor
// row the wrapper lists: a text where the command processor belongs is refused
// when defined, and, when defined before the wrapper was registered, creates
// nothing, so Bind finds no agent rather than reading the text as a pointer.
TYPED_TEST(WrapperTest, TheContainerRefusesAnArgumentOfAnotherTypeBeforeCreating) {
  IOC::CContainer container;
  const std::string key = std::string("create_") + TypeParam::kClassName + "_Wrapper";
  const IOC::CreateFunction factory = IOC::GetLocalLibrary()->FindCreateFunction(key.c_str());
  ASSERT_NE(factory, nullptr) << "registered at load";
  EXPECT_FALSE(container.DefineObject("typed.text", TypeParam::kClassName, std::string("processor")));
  EXPECT_FALSE(container.IsDefined("typed.text"));

  // With no create function registered the definition is accepted unchecked. The function is put
  // back before the ASSERT, because a failing ASSERT leaves the test at once and later tests would
  // miss the wrapper.
  IOC::GetLocalLibrary()->UnregisterCreateFunction(key.c_str());
  const bool defined = container.DefineObject("typed.text", TypeParam::kClassName, std::string("processor"));
  IOC::GetLocalLibrary()->RegisterCreateFunction(key.c_str(), factory);
  ASSERT_TRUE(defined);
  EXPECT_FALSE(Bind(L"typed.text", nullptr));
  EXPECT_EQ(container.GetObjectCount(), 0u);

  // The counter-check: with an argument of the right type the same container creates the agent, so
  // the refusals were about the type.
  ASSERT_TRUE(container.DefineObject("typed.processor", TypeParam::kClassName, this->m_processor));
  EXPECT_TRUE(Bind(L"typed.processor", nullptr));
  container.Clear();
}

}  // namespace
