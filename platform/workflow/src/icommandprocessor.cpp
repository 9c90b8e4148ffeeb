/*
 * Implements the command processor that only carries a name and a reference counter.
 */
#include "workflow/icommandprocessor.h"

namespace Workflow {

ICommandProcessor::~ICommandProcessor() = default;

CCommandProcessor::CCommandProcessor(const char* name) : m_name(name) {}
CCommandProcessor::~CCommandProcessor() = default;
// The pointer leads into m_name, so callers must not use it after the processor is gone.
const char* CCommandProcessor::GetName() const { return m_name; }
const CbReferenceCounter<unsigned int>& CCommandProcessor::getReferenceCounter() const { return m_referenceCounter; }

ICommandProcessorPointer CCommandProcessor::Create(const char* name) {
  return ICommandProcessorPointer(new CCommandProcessor(name));
}

}  // namespace Workflow
