#pragma once

#include <memory>

#include "base/base_export.h"
#include "base/cstringt.h"

// What every exception of the platform offers.
class BASE_API IException {
 public:
  virtual ~IException();
  // A new heap copy, owned by the caller.
  virtual std::unique_ptr<IException> Clone() const = 0;
  // Source file of the throw, narrow (UTF-8).
  virtual const char* GetFilename() const = 0;
  // Source line of the throw.
  virtual unsigned int GetCodeLine() const = 0;
  // Function text of the throw; empty when none was given.
  virtual const char* GetFunctionName() const = 0;
  // Id of the thread that threw.
  virtual unsigned int GetThreadID() const = 0;
  // A readable description: place, function, thread and inner exceptions.
  virtual CStringW dumpException() const = 0;
};

// Something that can describe itself; the argument tells the interface version.
template <int Version>
class CbIDumpable {
 public:
  // Appends a description of the object to `out`.
  virtual void dump(CStringW& out) const = 0;

 protected:
  ~CbIDumpable() = default;
};
