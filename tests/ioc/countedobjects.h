/*
 * Provides a reference-counted object that records its creation and destruction, the wrapper that
 * makes it, and a guard that registers the wrapper's factory. A test registers the factory under
 * the name for class "CCounted", defines objects with an int argument, and reads the static counts
 * afterwards. The counts are shared by the whole process, so a test has to zero them before it
 * relies on them.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ioc/cparametertype.h"
#include "ioc/ibeanwrapper.h"
#include "ioc/ilibraryconfiguration.h"

// A counted object that counts its constructions and destructions, and can
// tell whether it is still alive while a reader holds it.
class CCountedObject : public IReferenceCounted {
 public:
  static constexpr std::uint32_t kAlive = 0xA11CEu;

  // Relaxed order is enough, as the counts only have to add up and publish no other data.
  CCountedObject() { ms_created.fetch_add(1, std::memory_order_relaxed); }
  ~CCountedObject() override {
    // The first destruction sets the state to 0, so a second one on the same memory finds
    // something other than kAlive.
    if (m_state != kAlive) ms_destroyedTwice.fetch_add(1, std::memory_order_relaxed);
    m_state = 0;
    ms_destroyed.fetch_add(1, std::memory_order_relaxed);
  }
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }
  bool IsAlive() const noexcept { return m_state == kAlive; }

  // Call it with no objects left alive: one created earlier would later count as destroyed but not
  // as created. The wrapper's own ms_creations is not touched.
  static void ResetCounts() noexcept {
    ms_created = 0;
    ms_destroyed = 0;
    ms_destroyedTwice = 0;
  }

  static inline std::atomic<std::uint64_t> ms_created{0};
  static inline std::atomic<std::uint64_t> ms_destroyed{0};
  static inline std::atomic<std::uint64_t> ms_destroyedTwice{0};

 private:
  // Volatile, so the compiler must carry out the destructor's final write, which it could
  // otherwise drop as a store to a dying object.
  volatile std::uint32_t m_state = kAlive;
  CbReferenceCounter<unsigned int> m_counter;
};

// The wrapper of class "CCounted": creates a CCountedObject from an int
// argument, lists "int" as its parameter type, and declines the value -1.
class CCountedWrapper : public IOC::IBeanWrapper {
 public:
  const char* GetClassName() const override { return "CCounted"; }
  CbReferencePtr<IReferenceCounted> ExecCreateMethod(const char* className, std::uint64_t count,
                                                     const std::vector<void*>& arguments, IOC::ContainerHandle,
                                                     const char*, IOC::HeldObjects&) override {
    if (std::strcmp(className, "CCounted") != 0 || count != 1 || arguments.size() != 1) return {};
    // Reads the argument as an int without checking its type, so it relies on callers respecting
    // the type listed by GetMethodParameterTypes.
    if (*static_cast<const int*>(arguments[0]) == -1) return {};
    // Reached only past both refusals, so it should match the number of objects constructed.
    ms_creations.fetch_add(1, std::memory_order_relaxed);
    return CbReferencePtr<IReferenceCounted>(new CCountedObject);
  }
  bool ExecMethod(IReferenceCounted*, const char*, std::uint64_t, const std::vector<void*>&) override { return false; }
  std::uint64_t GetMethods(std::uint64_t, IOC::SMethodInfo*) override { return 0; }
  bool GetMethodParameterTypes(const char* methodName, std::uint64_t count, std::vector<std::string>& names) override {
    if (std::strcmp(methodName, "CCounted") != 0 || count != 1) return false;
    names.emplace_back("int");
    return true;
  }

  static inline std::atomic<std::uint64_t> ms_creations{0};
};

inline IOC::IBeanWrapper* CB_STDCALL CreateCountedWrapper() { return new CCountedWrapper; }

// The name has to equal the one the wrapper lists, or int arguments would not match it.
template <>
struct IOC::SParameterType<int> {
  static const char* Name() noexcept { return "int"; }
};

// Registers the wrapper for the test's lifetime.
class CCountedRegistration {
 public:
  CCountedRegistration() {
    IOC::GetLocalLibrary()->RegisterCreateFunction("create_CCounted_Wrapper", &CreateCountedWrapper);
  }
  ~CCountedRegistration() { IOC::GetLocalLibrary()->UnregisterCreateFunction("create_CCounted_Wrapper"); }
};
