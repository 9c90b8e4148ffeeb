#include "base/cstringt.h"

#include <new>

namespace Cb {

// Through operator new, so that a program that replaces it serves the texts too
// where its platform lets it (ELF); on Windows this library's own is used.
void* AllocateTextBlock(std::size_t bytes) { return ::operator new(bytes); }

void FreeTextBlock(void* block) noexcept { ::operator delete(block); }

}  // namespace Cb
