#pragma once

#include "ioc/ibeanwrapper.h"
#include "ioc/ioc_export.h"

namespace IOC {

// What a library announces to the container: its wrapper factories by key and
// the interface names it implements.
class IOC_API ILibraryConfiguration {
 public:
  // Binds `key` to `factory`, replacing an earlier binding of the key.
  virtual void RegisterCreateFunction(const char* key, CreateFunction factory) = 0;
  // Withdraws the key; nothing happens when it is not bound.
  virtual void UnregisterCreateFunction(const char* key) = 0;
  // Records the run-time type name of an interface; the same pair again changes nothing.
  virtual void RegisterInterfaceType(const char* interfaceName, const char* typeName) = 0;
  // The factory bound to `key`, or null.
  virtual CreateFunction FindCreateFunction(const char* key) const = 0;

 protected:
  ~ILibraryConfiguration() = default;
};

// The configuration that libraries register with.
IOC_API ILibraryConfiguration* GetLocalLibrary();

// Replaces the configuration that GetLocalLibrary() returns (a recording double
// in tests); null restores the container's own. Returns the one it replaces.
IOC_API ILibraryConfiguration* SetLocalLibrary(ILibraryConfiguration* configuration);

// The container's own configuration, whatever SetLocalLibrary installed.
IOC_API ILibraryConfiguration* GetDefaultLibrary();

// The type name recorded for an interface, or null.
IOC_API const char* FindInterfaceType(const char* interfaceName);

}  // namespace IOC
