#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/cbreferencecounter.h"
#include "ioc/cparametertype.h"
#include "ioc/ibeanwrapper.h"
#include "ioc/ioc_export.h"

namespace IOC {

// A view of the one process-wide container. Cheap to make: every instance sees
// the same objects, so a caller may make one per call.
//
// The host defines named objects by class name and constructor arguments. The
// first lookup of a name creates the object through the factory registered under
// "create_" + class name + "_Wrapper" and keeps one counted reference to it.
//
// Threads: lookups of objects that exist take no lock and write no shared memory
// but the found object's counter, so they scale with the host's threads.
// Definitions, releases and first creations are serialised among themselves.
// Objects are released by ReleaseObject, RemoveObject or Clear; the container
// never releases them on its own, so a host releases them before it unloads the
// libraries whose code they run.
class IOC_API CContainer {
 public:
  CContainer() noexcept;
  ~CContainer();

  // The object under `name`, created on first lookup; empty when no object of
  // that name is defined, or its class has no registered factory, or the
  // definition's argument types differ from those the wrapper lists, or the factory
  // declines. Exceptions thrown by the object's creation pass through. `flags` is reserved (0).
  CbReferencePtr<IReferenceCounted> GetObjectByName(const char* name, int flags) const;

  // One constructor argument of a definition: a copy of the value and the name
  // of its type (SParameterType).
  struct SArgument {
    std::shared_ptr<void> m_value;  // a copy of the argument
    std::string m_typeName;         // SParameterType<T>::Name() of its type
  };

  // Defines an object `name` of class `className`, created on first lookup with
  // copies of `arguments`. False when the name is taken, empty or not UTF-8, or
  // when the class's wrapper is registered and lists other parameter types for
  // its constructor. A wrapper registered later is checked at creation, which
  // then creates nothing.
  template <class... Args>
  bool DefineObject(const char* name, const char* className, Args... arguments) {
    std::vector<SArgument> storage{SArgument{
        std::static_pointer_cast<void>(std::make_shared<Args>(std::move(arguments))), SParameterType<Args>::Name()}...};
    return DefineObjectWithArguments(name, className, std::move(storage));
  }
  // DefineObject() with the arguments already stored.
  bool DefineObjectWithArguments(const char* name, const char* className, std::vector<SArgument> arguments);

  // Drops the container's reference to the object under `name`; the definition stays
  // and the next lookup creates a new object. False when none was created.
  bool ReleaseObject(const char* name);
  // Releases the object and withdraws the definition. False when no such name.
  bool RemoveObject(const char* name);
  // Releases every object and withdraws every definition.
  void Clear();

  // True when an object `name` is defined (created or not).
  bool IsDefined(const char* name) const;
  // Number of objects created and held.
  std::size_t GetObjectCount() const;
  // The names of every definition, in no set order.
  std::vector<std::string> GetDefinedNames() const;

  // The container-side object handed to every object the container creates.
  ContainerHandle GetHandle() const;
};

}  // namespace IOC
