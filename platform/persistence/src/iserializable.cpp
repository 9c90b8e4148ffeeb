/*
 * Gives the ISerializable destructor its out-of-line definition.
 */
#include "persistence/iserializable.h"

namespace Persistence {

ISerializable::~ISerializable() = default;

}  // namespace Persistence
