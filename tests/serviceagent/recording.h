/*
 * Lets a test compare the order of events across several objects as one list of texts. The
 * container context and the counted objects each hold a reference to a shared log, so the log must
 * outlive them all; a counted object still writes to it from its destructor.
 */
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/cbreferencecounter.h"
#include "ioc/ibeanwrapper.h"

// An ordered log of events shared by the recording doubles below.
class CEventLog {
 public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(std::move(event));
  }
  // Returns a copy made under the lock, so the caller can walk through it while other threads add
  // events.
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_events;
};

// A container-side object that records OnObjectDestroyed.
class CRecordingContext : public IOC::IContainerContext {
 public:
  explicit CRecordingContext(CEventLog& log) : m_log(log) {}
  const char* GetName() const override { return "recording"; }
  std::uint64_t GetDestroyedCount() const override { return m_destroyed; }
  // The suffix appears when either number is non-zero, so a bare "destroyed x" also shows that
  // both were 0.
  void OnObjectDestroyed(const IReferenceCounted* object, const char* objectName, std::uintptr_t a,
                         std::uintptr_t b) override {
    ++m_destroyed;
    m_lastObject = object;
    m_log.Add("destroyed " + std::string(objectName) + (a == 0 && b == 0 ? "" : " with non-zero arguments"));
  }
  // Holds no reference, so it serves for comparing addresses only.
  const IReferenceCounted* m_lastObject = nullptr;

 private:
  CEventLog& m_log;
  std::uint64_t m_destroyed = 0;
};

// A counted object that records its destruction under a name.
class CLoggingObject : public IReferenceCounted {
 public:
  CLoggingObject(CEventLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  ~CLoggingObject() override { m_log.Add("released " + m_name); }
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override { return m_counter; }

 private:
  CEventLog& m_log;
  std::string m_name;
  CbReferenceCounter<unsigned int> m_counter;
};
