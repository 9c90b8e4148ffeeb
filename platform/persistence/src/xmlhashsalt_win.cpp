/*
 * Supplies key bytes on Windows from the system's random generator.
 */
#include <windows.h>

#include <bcrypt.h>

#include "xmlhashsalt.h"

namespace Persistence::XmlHashSalt {

bool SystemEntropy(void* out, std::size_t size) noexcept {
  // The flag requires the null algorithm handle; a non-negative NTSTATUS means success.
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(out), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

// Windows has no fork.
void ForgetAfterFork() noexcept {}

}  // namespace Persistence::XmlHashSalt
