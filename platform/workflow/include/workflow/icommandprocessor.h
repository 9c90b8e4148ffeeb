#pragma once

#include "base/cbreferencecounter.h"
#include "base/cstringt.h"
#include "workflow/workflow_export.h"

namespace Workflow {

// The host's command processor. The agents keep a reference to it and never call it.
class WORKFLOW_API ICommandProcessor : public IReferenceCounted {
 public:
  ~ICommandProcessor() override;
  // A short name that tells the host's processors apart.
  virtual const char* GetName() const = 0;
};

// The host's counted pointer to its command processor. Its only member is the
// plain pointer to the counted object.
typedef CbReferencePtr<ICommandProcessor> ICommandProcessorPointer;

// A command processor that does nothing but exist; for hosts without one of their own.
class WORKFLOW_API CCommandProcessor : public ICommandProcessor {
 public:
  // A command processor named `name`.
  explicit CCommandProcessor(const char* name = "default");
  ~CCommandProcessor() override;
  const char* GetName() const override;
  const CbReferenceCounter<unsigned int>& getReferenceCounter() const override;

  // A new processor handed to a pointer, which holds its first reference.
  static ICommandProcessorPointer Create(const char* name = "default");

 private:
  CStringA m_name;
  CbReferenceCounter<unsigned int> m_referenceCounter;
};

}  // namespace Workflow
