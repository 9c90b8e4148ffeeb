// The library's static objects. While the library is loaded they announce it
// to the container, hold the discovery data's parameter names and register the
// exception formatters; at unload they withdraw in reverse order.
//
// Load order, which C++ keeps within this file: the parameter names and the
// six wrapper factories (each with the agent interface), then for each
// exception its type record, its formatter and the formatter's registration.
// Unload runs the same objects in reverse: each registration and formatter go,
// then the type record, and the factories are withdrawn after both.
//
// The steps that can fail (building a name, a container call, a registration)
// are taken through one sequence that records how to undo each. A failure
// anywhere (out of memory, or the container throwing) undoes every step taken
// so far, last first, lets no exception out of the loader and makes the later
// steps do nothing. The library is then loaded without factories or
// formatters; on Windows the load itself fails. Either way the host may unload
// it and try again.

#include <cstddef>
#include <iterator>
#include <typeinfo>

#include "base/cbsingleton.h"
#include "ioc/ilibraryconfiguration.h"
#include "resbase/zucexceptionformattercommon.h"
#include "serviceagent/internal/discoverykeys.h"
#include "serviceagent/serviceagent.h"
#include "serviceagent/zucexceptionformatterquorbin.h"
#include "serviceagent/zucexceptionformattertalvorserver.h"

// The parameter names of the discovery data; empty until the load sequence
// has built them, and again after it has withdrawn.
namespace {
CStringW g_keys[6];
}  // namespace

namespace ServiceAgent::DiscoveryKeys {
const CStringW& kServerModeIsAuto = g_keys[0];
const CStringW& kServerIpAddress = g_keys[1];
const CStringW& kDiscoveryServerIpAddress = g_keys[2];
const CStringW& kServerIpPort = g_keys[3];
const CStringW& kDiscoveryServerIpPort = g_keys[4];
const CStringW& kServerTimeout = g_keys[5];
}  // namespace ServiceAgent::DiscoveryKeys

namespace {

const wchar_t* const kKeyTexts[6] = {L"TalvorServerModeIsAuto", L"TalvorServerIpAddress", L"DiscoveryServerIpAddress",
                                     L"TalvorServerIpPort",     L"DiscoveryServerIpPort", L"TalvorServerTimeout"};

struct SFactoryRow {
  const char* m_key;
  IOC::CreateFunction m_factory;
};

const SFactoryRow kFactories[6] = {
    {"create_CServiceAgentDateTime_Wrapper", &Create_CServiceAgentDateTime_Wrapper},
    {"create_CServiceAgentPatientDataList_Wrapper", &Create_CServiceAgentPatientDataList_Wrapper},
    {"create_CServiceAgentPatientData_Wrapper", &Create_CServiceAgentPatientData_Wrapper},
    {"create_CServiceAgentPatientManager_Wrapper", &Create_CServiceAgentPatientManager_Wrapper},
    {"create_CServiceAgentTalvorServer_Wrapper", &Create_CServiceAgentTalvorServer_Wrapper},
    {"create_CServiceAgentStatus_Wrapper", &Create_CServiceAgentStatus_Wrapper},
};

// The steps of the load taken so far, each with what undoes it, the last on
// top. Built before any other static object of the library (constant
// initialisation), and only ever used on the loading thread.
class CLoadSequence {
 public:
  // Undoes one step; `subject` is what the step acted on. Must not throw.
  using UndoFunction = void (*)(const void* subject) noexcept;

  constexpr CLoadSequence() noexcept = default;
  CLoadSequence(const CLoadSequence&) = delete;
  CLoadSequence& operator=(const CLoadSequence&) = delete;

  // Takes one step: calls `action` unless an earlier step failed. The step is
  // recorded before it runs, since one that throws may have done its part;
  // when it throws, every step taken is undone and the sequence has failed.
  template <class F>
  void Take(UndoFunction undo, const void* subject, F&& action) noexcept {
    if (m_failed) return;
    if (m_count == kMostSteps) return Fail();  // a table grew beyond kMostSteps: refuse rather than overrun
    m_steps[m_count++] = {undo, subject};
    try {
      action();
    } catch (...) {
      Fail();
    }
  }

  // Undoes the steps above `depth`, last first.
  void UndoTo(std::size_t depth) noexcept {
    while (m_count > depth) {
      const SStep& step = m_steps[--m_count];
      step.m_undo(step.m_subject);
    }
  }

  std::size_t Depth() const noexcept { return m_count; }
  bool HasFailed() const noexcept { return m_failed; }

 private:
  struct SStep {
    UndoFunction m_undo;
    const void* m_subject;
  };

  void Fail() noexcept {
    UndoTo(0);
    m_failed = true;
  }

  // The names, the factories and the two formatters.
  static constexpr std::size_t kMostSteps = std::size(kKeyTexts) + std::size(kFactories) + 2;

  SStep m_steps[kMostSteps] = {};
  std::size_t m_count = 0;
  bool m_failed = false;
};

constinit CLoadSequence g_sequence;

// A static object that takes its steps when built and undoes them when
// destroyed, which happens in reverse load order.
class CLoadSteps {
 public:
  CLoadSteps(const CLoadSteps&) = delete;
  CLoadSteps& operator=(const CLoadSteps&) = delete;

 protected:
  CLoadSteps() noexcept : m_depth(g_sequence.Depth()) {}
  ~CLoadSteps() { g_sequence.UndoTo(m_depth); }

 private:
  std::size_t m_depth;
};

// The parameter names, then the six factories, each with the agent interface.
// The interface registration is never withdrawn; the container keeps its own
// copy of the two texts, and the same pair again changes nothing.
class CContainerAnnouncements : private CLoadSteps {
 public:
  CContainerAnnouncements() noexcept {
    for (std::size_t i = 0; i < std::size(kKeyTexts); ++i) {
      g_sequence.Take(&EmptyKey, &g_keys[i], [i] { g_keys[i] = CStringW(kKeyTexts[i]); });
    }
    for (const SFactoryRow& row : kFactories) {
      g_sequence.Take(&UnregisterFactory, &row, [&row] {
        IOC::GetLocalLibrary()->RegisterCreateFunction(row.m_key, row.m_factory);
        IOC::GetLocalLibrary()->RegisterInterfaceType("IServiceAgentProxy", typeid(IServiceAgentProxy).name());
      });
    }
  }

 private:
  static void EmptyKey(const void* key) noexcept { g_keys[static_cast<const CStringW*>(key) - g_keys].Empty(); }
  // A container that throws while withdrawing is passed over.
  static void UnregisterFactory(const void* row) noexcept {
    try {
      IOC::GetLocalLibrary()->UnregisterCreateFunction(static_cast<const SFactoryRow*>(row)->m_key);
    } catch (...) {
    }
  }
};

const CContainerAnnouncements g_containerAnnouncements;

// Registers a formatter with the common formatter for its exception's type
// record; withdraws it again when destroyed, just before the formatter is.
class CFormatterRegistration : private CLoadSteps {
 public:
  CFormatterRegistration(const CbRTTI& type, const ZuIExceptionFormatter& formatter) noexcept {
    g_sequence.Take(&Unregister, &formatter, [&type, &formatter] {
      CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().RegisterFormatter(type, &formatter);
    });
  }

 private:
  static void Unregister(const void* formatter) noexcept {
    try {
      CbSingleton<ZuCExceptionFormatterCommon>::GetInstance().UnregisterFormatter(
          static_cast<const ZuIExceptionFormatter*>(formatter));
    } catch (...) {
    }
  }
};

}  // namespace

// Each exception's type record, its formatter and the formatter's
// registration, in load order; the records and formatters cannot fail to build.
const CbRTTI ZuCExceptionQuorbin::RTTI(L"ZuCExceptionQuorbin", &CbException::RTTI, nullptr,
                                       &ZuCExceptionQuorbin::CloneByFactory);
namespace {
const ZuCExceptionFormatterQuorbin g_quorbinFormatter;
const CFormatterRegistration g_quorbinRegistration(ZuCExceptionQuorbin::RTTI, g_quorbinFormatter);
}  // namespace

const CbRTTI ZuCExceptionTalvorServer::RTTI(L"ZuCExceptionTalvorServer", &CbException::RTTI, nullptr,
                                            &ZuCExceptionTalvorServer::CloneByFactory);
namespace {
const ZuCExceptionFormatterTalvorServer g_talvorServerFormatter;
const CFormatterRegistration g_talvorServerRegistration(ZuCExceptionTalvorServer::RTTI, g_talvorServerFormatter);
}  // namespace

#if defined(_WIN32)
// Called by the C runtime after the static objects are built: a load sequence
// that failed makes the load fail, and the runtime then destroys them again.
extern "C" int CB_STDCALL DllMain(void*, unsigned long reason, void*) {
  constexpr unsigned long kProcessAttach = 1;
  return reason != kProcessAttach || !g_sequence.HasFailed() ? 1 : 0;
}
#endif
