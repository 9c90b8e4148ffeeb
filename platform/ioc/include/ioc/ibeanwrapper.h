#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/base_export.h"
#include "base/cbreferencecounter.h"
#include "ioc/ioc_export.h"

namespace IOC {

// The container-side object behind a containerHandle: the container that created an object.
class IOC_API IContainerContext {
 public:
  virtual ~IContainerContext();
  // The container's name.
  virtual const char* GetName() const = 0;
  // How many named objects have told this context that they went away.
  virtual std::uint64_t GetDestroyedCount() const = 0;
  // Told once by a named object, before it releases anything, that it goes away.
  // The two numbers are reserved and always 0.
  virtual void OnObjectDestroyed(const IReferenceCounted* object, const char* objectName, std::uintptr_t reserved1,
                                 std::uintptr_t reserved2) = 0;
};

typedef std::shared_ptr<IContainerContext> ContainerHandle;
typedef std::vector<CbReferencePtr<IReferenceCounted>> HeldObjects;

// One row of a wrapper's method table; a fixed 64-byte layout, since it crosses
// the library boundary.
struct SMethodInfo {
  char m_name[50];                // NUL-terminated, at most 49 characters
  unsigned char m_reserved[6];    // never written
  std::uint64_t m_argumentCount;  // number of parameters the method takes
};
static_assert(sizeof(SMethodInfo) == 64, "method row is 64 bytes");
static_assert(offsetof(SMethodInfo, m_name) == 0, "name at offset 0");
static_assert(offsetof(SMethodInfo, m_reserved) == 50, "reserved bytes at offset 50");
static_assert(offsetof(SMethodInfo, m_argumentCount) == 56, "argument count at offset 56");

// The reflection interface through which the container creates objects of a
// class and calls their methods by name. Implemented by the libraries.
class IOC_API IBeanWrapper {
 public:
  virtual ~IBeanWrapper();
  // The class name, a static text.
  virtual const char* GetClassName() const = 0;
  // Creates an object of the class from the arguments (each element points to
  // the caller's variable). Empty when the request is not for this class.
  virtual CbReferencePtr<IReferenceCounted> ExecCreateMethod(const char* className, std::uint64_t argumentCount,
                                                             const std::vector<void*>& arguments,
                                                             ContainerHandle containerHandle, const char* objectName,
                                                             HeldObjects& heldObjects) = 0;
  // Calls a method by name; false when name and argument count match none.
  virtual bool ExecMethod(IReferenceCounted* object, const char* methodName, std::uint64_t argumentCount,
                          const std::vector<void*>& arguments) = 0;
  // Writes up to `count` rows of the method table; with null rows returns the row count.
  virtual std::uint64_t GetMethods(std::uint64_t count, SMethodInfo* rows) = 0;
  // Appends the parameter type names of a method; false when it matches none.
  virtual bool GetMethodParameterTypes(const char* methodName, std::uint64_t argumentCount,
                                       std::vector<std::string>& typeNames) = 0;
};

// A factory registered with the container: makes a new wrapper, owned by the caller.
typedef IBeanWrapper*(CB_STDCALL* CreateFunction)();

}  // namespace IOC
