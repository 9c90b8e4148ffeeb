/*
 * Keeps two process-wide tables behind one mutex: create functions by key, and type names by
 * interface name. Callers reach them through GetLocalLibrary, which yields the replacement set by
 * SetLocalLibrary or else a built-in configuration made on first use. Switching configurations
 * moves no entries, so a key registered in one is not found through the other.
 */
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "ioc/ilibraryconfiguration.h"

namespace IOC {
namespace {

class CLibraryConfiguration final : public ILibraryConfiguration {
 public:
  void RegisterCreateFunction(const char* key, CreateFunction factory) override {
    if (!key) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // A second registration of a key replaces the first; a null factory is stored too, and then
    // looks up like a missing key.
    m_factories[key] = factory;
  }

  // Allocates nothing, so that a library's unload always withdraws its keys.
  void UnregisterCreateFunction(const char* key) override {
    if (!key) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // The map's transparent std::less<> compares the char pointer directly, so no temporary
    // std::string is built.
    const auto found = m_factories.find(key);
    if (found != m_factories.end()) m_factories.erase(found);
  }

  void RegisterInterfaceType(const char* interfaceName, const char* typeName) override {
    if (!interfaceName || !typeName) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_interfaces[interfaceName] = typeName;
  }

  CreateFunction FindCreateFunction(const char* key) const override {
    if (!key) return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_factories.find(key);
    return found == m_factories.end() ? nullptr : found->second;
  }

  const char* FindInterface(const char* interfaceName) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_interfaces.find(interfaceName ? interfaceName : "");
    return found == m_interfaces.end() ? nullptr : found->second.c_str();
  }

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, CreateFunction, std::less<>> m_factories;
  std::map<std::string, std::string, std::less<>> m_interfaces;
};

// Never destroyed: libraries unregister from their own static destructors,
// which may run after this library's.
CLibraryConfiguration& DefaultConfiguration() {
  static auto* configuration = new CLibraryConfiguration;
  return *configuration;
}

// Null means the built-in configuration is in use. Constant initialization makes this usable from
// other static constructors.
std::atomic<ILibraryConfiguration*> g_replacement{nullptr};

}  // namespace

ILibraryConfiguration* GetLocalLibrary() {
  ILibraryConfiguration* replacement = g_replacement.load(std::memory_order_acquire);
  return replacement ? replacement : &DefaultConfiguration();
}

// Passing null restores the default. The result is never null, so it can be passed back later to
// undo the change; nothing here deletes either object.
ILibraryConfiguration* SetLocalLibrary(ILibraryConfiguration* configuration) {
  ILibraryConfiguration* previous = g_replacement.exchange(configuration, std::memory_order_acq_rel);
  return previous ? previous : &DefaultConfiguration();
}

ILibraryConfiguration* GetDefaultLibrary() { return &DefaultConfiguration(); }

// Reads the built-in configuration even while a replacement is set.
const char* FindInterfaceType(const char* interfaceName) { return DefaultConfiguration().FindInterface(interfaceName); }

}  // namespace IOC
