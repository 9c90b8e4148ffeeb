// The bean wrappers as the container calls them, with fuzzed calls: which
// wrapper, which operation, method name, argument count, vector length and
// null elements. The shape is fuzzed, not the pointers: every element is null
// or points at a live object of the type the wrapper lists for that position
// (any type where the wrapper lists none, since it then reads nothing).
//
// Every call must end normally or with an exception the wrapper documents, its
// result must agree with the method table, and the counted objects must be
// back at their counts afterwards.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/cbexception.h"
#include "base/iexception.h"
#include "ioc/ccontainer.h"
#include "serviceagent/serviceagent.h"
#include "workflow/icommandprocessor.h"

namespace {

// A class name with its two entry points. The method table can be read through m_getMethods
// directly or through a wrapper that m_create makes, and RunOne expects the same row counts either
// way.
struct SWrapperEntry {
  const char* m_className;
  CreateWrapperFunction m_create;
  GetMethodsFunction m_getMethods;
};

const SWrapperEntry kWrappers[] = {
    {"CServiceAgentDateTime", &Create_CServiceAgentDateTime_Wrapper, &GetMethods_CServiceAgentDateTime_Wrapper},
    {"CServiceAgentStatus", &Create_CServiceAgentStatus_Wrapper, &GetMethods_CServiceAgentStatus_Wrapper},
    {"CServiceAgentPatientManager", &Create_CServiceAgentPatientManager_Wrapper,
     &GetMethods_CServiceAgentPatientManager_Wrapper},
    {"CServiceAgentPatientData", &Create_CServiceAgentPatientData_Wrapper,
     &GetMethods_CServiceAgentPatientData_Wrapper},
    {"CServiceAgentPatientDataList", &Create_CServiceAgentPatientDataList_Wrapper,
     &GetMethods_CServiceAgentPatientDataList_Wrapper},
    {"CServiceAgentTalvorServer", &Create_CServiceAgentTalvorServer_Wrapper,
     &GetMethods_CServiceAgentTalvorServer_Wrapper},
};
constexpr std::size_t kWrapperCount = sizeof(kWrappers) / sizeof(kWrappers[0]);

// Being noreturn, it lets ElementFor end in a call to it without returning a value.
[[noreturn]] void Fail() { std::abort(); }
void Require(bool condition) {
  if (!condition) Fail();
}

// Reads neither text, so null texts are allowed here and give false.
bool CB_STDCALL Callback(const TCHAR* verb, const TCHAR* body) { return verb && body; }

// A counted object that is no service agent. It serves as a target of the wrong type for
// ExecMethod and as an entry already in the held list when ExecCreateMethod is called.
class CPlainObject : public IReferenceCounted {
 public:
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }

 private:
  CbReferenceCounter<unsigned int> m_counter;
};

// One of the known names, a near miss, or fuzzed bytes; null sometimes.
std::string PickName(FuzzedDataProvider& data, bool& isNull) {
  // The near misses differ from a real name by case, a trailing space or a suffix, so a lookup
  // that compares loosely or by prefix would show up.
  static const char* const kNames[] = {"SetCallbackFunction",  "Receive", "Send",     "receive", "Send ", "",
                                       "CServiceAgentStatusX", "Request", "GetResult"};
  // Null needs its own flag because the empty string is also a name to try.
  isNull = false;
  switch (data.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return kWrappers[data.ConsumeIntegralInRange<std::size_t>(0, kWrapperCount - 1)].m_className;
    case 1: return kNames[data.ConsumeIntegralInRange<std::size_t>(0, sizeof(kNames) / sizeof(kNames[0]) - 1)];
    // These bytes may include a NUL; RunOne compares only the part before it, as the wrapper sees
    // a C string.
    case 2: return data.ConsumeRandomLengthString(64);
    default: isNull = true; return std::string();
  }
}

// The live objects the argument elements point at.
struct SArguments {
  Workflow::ICommandProcessorPointer m_processor = Workflow::CCommandProcessor::Create("fuzz");
  // Stays null: an element pointing here is itself not null, but the processor it leads to is
  // missing. Creating an agent from it must throw.
  Workflow::ICommandProcessorPointer m_emptyProcessor;
  IServiceAgentProxy::CallbackFunction m_callback = &Callback;
  std::wstring m_firstText;
  std::wstring m_secondText;
  // Elements hold the addresses of these two pointers, so an element can be present while its text
  // is null.
  TCHAR* m_first = nullptr;
  TCHAR* m_second = nullptr;
  // Owns nothing: the pointers lead to the members above and are valid only while this object
  // stays in place.
  std::vector<void*> m_elements;

  // An element for a parameter listed as `type` (null: none listed).
  void* ElementFor(const std::string* type, FuzzedDataProvider& data, std::size_t position) {
    // An exhausted provider returns the lowest value of a range, so elements are null once the
    // input has run out.
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) return nullptr;
    std::string chosen;
    if (type) {
      chosen = *type;
    } else {
      static const char* const kTypes[] = {"Workflow::ICommandProcessorPointer", "IServiceAgentProxy::CallbackFunction",
                                           "TCHAR *"};
      chosen = kTypes[data.ConsumeIntegralInRange<int>(0, 2)];
    }
    if (chosen == "Workflow::ICommandProcessorPointer") {
      return data.ConsumeBool() ? static_cast<void*>(&m_processor) : static_cast<void*>(&m_emptyProcessor);
    }
    if (chosen == "IServiceAgentProxy::CallbackFunction") return &m_callback;
    if (chosen == "TCHAR *") return position == 0 ? static_cast<void*>(&m_first) : static_cast<void*>(&m_second);
    Fail();  // a type the fuzzer does not know: the table changed
  }

  // Fills both texts before taking their data pointers, since a later push_back could move the
  // characters. `length` is independent of the listed types: a vector may be too short, or longer
  // than the call needs.
  void Build(FuzzedDataProvider& data, const std::vector<std::string>& listed, std::size_t length) {
    m_firstText.clear();
    m_secondText.clear();
    // The cast keeps bytes above 0x7F from being sign-extended where char is signed: 0xE9 becomes
    // the unit 0x00E9.
    for (const char c : data.ConsumeRandomLengthString(256)) m_firstText.push_back(static_cast<unsigned char>(c));
    for (const char c : data.ConsumeRandomLengthString(256)) m_secondText.push_back(static_cast<unsigned char>(c));
    m_first = data.ConsumeBool() ? m_firstText.data() : nullptr;
    m_second = data.ConsumeBool() ? m_secondText.data() : nullptr;
    m_elements.clear();
    for (std::size_t i = 0; i < length; ++i) {
      m_elements.push_back(ElementFor(i < listed.size() ? &listed[i] : nullptr, data, i % 2));
    }
  }
};

// Makes one fuzzed call on a fresh wrapper. It first works out from the method table and the
// elements whether the call is complete, then creates an object, calls a method or reads the
// table, and checks the outcome against that. The references it takes are held in locals, so they
// are released before the next round.
void RunOne(FuzzedDataProvider& data, SArguments& arguments, const CbReferencePtr<IReferenceCounted>& otherAgent) {
  const SWrapperEntry& entry = kWrappers[data.ConsumeIntegralInRange<std::size_t>(0, kWrapperCount - 1)];
  const std::unique_ptr<IOC::IBeanWrapper> wrapper(entry.m_create());
  Require(wrapper != nullptr);
  Require(std::strcmp(wrapper->GetClassName(), entry.m_className) == 0);

  bool nullName = false;
  const std::string name = PickName(data, nullName);
  const char* namePointer = nullName ? nullptr : name.c_str();
  // What the wrapper reads: the name up to its first NUL.
  const std::string_view readName = nullName ? std::string_view() : std::string_view(namePointer);
  // Half of the counts stay near the real ones; the others take any 64-bit value, often far beyond
  // the length of the vector.
  const std::uint64_t count =
      data.ConsumeBool() ? data.ConsumeIntegralInRange<std::uint64_t>(0, 3) : data.ConsumeIntegral<std::uint64_t>();
  const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 4);

  // The entry already present shows that types are appended: a listed call with two arguments
  // leaves three entries, a refused one leaves just this one.
  std::vector<std::string> listed{"kept"};
  const bool lists = wrapper->GetMethodParameterTypes(namePointer, count, listed);
  Require(lists ? listed.size() == 1 + count && count <= 2 : listed.size() == 1);
  // Without the marker, index i is again the type of argument i, as Build expects.
  listed.erase(listed.begin());
  arguments.Build(data, listed, length);
  const unsigned int processorCount = arguments.m_processor->getReferenceCounter().GetCount();
  // Complete means that name and count are listed and the first `count` elements exist and are not
  // null; surplus elements do not matter. The length test must come before the loop, which would
  // otherwise index past the end.
  const bool complete = lists && length >= count && [&] {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!arguments.m_elements[i]) return false;
    }
    return true;
  }();

  switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {  // create
      // The table lists the constructor beside the methods, so `complete` alone does not tell them
      // apart.
      const bool isConstructor = namePointer && readName == entry.m_className && count == 1;
      bool threw = false;
      CbReferencePtr<IReferenceCounted> created;
      IOC::HeldObjects held;
      if (data.ConsumeBool()) held.push_back(CbReferencePtr<IReferenceCounted>(new CPlainObject));
      const std::size_t heldBefore = held.size();
      try {
        created = wrapper->ExecCreateMethod(namePointer, count, arguments.m_elements, IOC::CContainer().GetHandle(),
                                            data.ConsumeBool() ? "fuzz.object" : nullptr, held);
      } catch (const IException&) {
        threw = true;
      }
      const bool emptyProcessor = complete && isConstructor && arguments.m_elements[0] == &arguments.m_emptyProcessor;
      // A null processor in an otherwise complete constructor call is the one reason to throw. A
      // wrong name, count or element must give a null result instead.
      Require(threw == emptyProcessor);
      Require(static_cast<bool>(created) == (complete && isConstructor && !emptyProcessor));
      // Success empties the held list, including the object put in beforehand; a refusal or an
      // exception leaves its size as it was.
      Require(held.size() == (created ? 0 : heldBefore));
      if (created) {
        // The new decorator takes the wrapper's methods.
        IServiceAgentProxy::CallbackFunction callback = &Callback;
        std::vector<void*> one{&callback};
        Require(wrapper->ExecMethod(created.get(), "SetCallbackFunction", 1, one));
        // The new agent holds exactly one reference to the processor.
        Require(arguments.m_processor->getReferenceCounter().GetCount() == processorCount + 1);
      }
      break;
    }
    case 1: {  // call
      CbReferencePtr<IReferenceCounted> target;
      switch (data.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
          std::vector<void*> constructor{&arguments.m_processor};
          IOC::HeldObjects none;
          target = wrapper->ExecCreateMethod(entry.m_className, 1, constructor, IOC::ContainerHandle(), nullptr, none);
          Require(static_cast<bool>(target));
          // With and without a callback, so that Send meets both cases.
          if (data.ConsumeBool()) {
            IServiceAgentProxy::CallbackFunction callback = &Callback;
            std::vector<void*> one{&callback};
            Require(wrapper->ExecMethod(target.get(), "SetCallbackFunction", 1, one));
          }
          break;
        }
        // A status agent, so it is the right type for the status wrapper and a foreign one for the
        // other five.
        case 1: target = otherAgent; break;
        case 2: target = CbReferencePtr<IReferenceCounted>(new CPlainObject); break;
        // The target stays null.
        default: break;
      }
      const bool isMethod = complete && namePointer && readName != entry.m_className;
      bool called = false;
      bool badCast = false;
      try {
        called = wrapper->ExecMethod(target.get(), namePointer, count, arguments.m_elements);
      } catch (const std::bad_cast&) {
        badCast = true;
      } catch (const CbException&) {
        called = true;  // Send without a callback, or what the agent raises
      }
      // Returning true or throwing means the wrapper took the call for one of its methods, and
      // that must happen exactly when the call is complete and not the constructor. A null or
      // foreign target therefore may not end in a plain false if the call itself is complete.
      Require(called || badCast ? isMethod : !isMethod);
      break;
    }
    default: {  // method table
      IOC::SMethodInfo rows[4];
      const std::uint64_t rowCount = data.ConsumeIntegralInRange<std::uint64_t>(0, 6);
      const bool viaWrapper = data.ConsumeBool();
      const std::uint64_t written =
          viaWrapper ? wrapper->GetMethods(rowCount, rows) : entry.m_getMethods(rowCount, rows);
      // `rows` has room for four, while up to six are asked for: asking for 6 must write 4, asking
      // for 2 must write 2.
      Require(written == (rowCount < 4 ? rowCount : 4));
      // Without a buffer the function gives the full number of rows, whatever `rowCount` is.
      Require(entry.m_getMethods(rowCount, nullptr) == 4);
      for (std::uint64_t i = 0; i < written; ++i) {
        std::vector<std::string> types;
        // Each row is fed back as a lookup, so the table and the parameter lists cannot drift
        // apart.
        Require(wrapper->GetMethodParameterTypes(rows[i].m_name, rows[i].m_argumentCount, types));
        Require(types.size() == rows[i].m_argumentCount);
      }
      break;
    }
  }
}

}  // namespace

// Plays up to eight calls on one set of arguments, so state left behind by one call meets the
// next. The processor's count is taken before the first agent exists and compared after the last
// is gone; a difference means a reference was leaked or released twice.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  SArguments arguments;
  const unsigned int processorCount = arguments.m_processor->getReferenceCounter().GetCount();
  {
    // Another agent's decorator, which every other wrapper's ExecMethod refuses.
    const std::unique_ptr<IOC::IBeanWrapper> other(Create_CServiceAgentStatus_Wrapper());
    std::vector<void*> constructor{&arguments.m_processor};
    IOC::HeldObjects none;
    // Lives in the inner block so that its reference to the processor is gone before the final
    // count.
    const CbReferencePtr<IReferenceCounted> otherAgent =
        other->ExecCreateMethod("CServiceAgentStatus", 1, constructor, IOC::ContainerHandle(), nullptr, none);
    Require(static_cast<bool>(otherAgent));
    // Stops when the input is used up, as further rounds would only repeat the provider's default
    // choices.
    for (int round = 0; round < 8 && data.remaining_bytes() > 0; ++round) RunOne(data, arguments, otherAgent);
  }
  Require(arguments.m_processor->getReferenceCounter().GetCount() == processorCount);
  return 0;
}
