#include "base/cstringt.h"

#include <new>

namespace Cb {
namespace {

template <class T>
constexpr SSharedTextBlocks<T> MakeSharedTexts() noexcept {
  SSharedTextBlocks<T> shared{};
  for (int ch = 1; ch < 128; ++ch) shared.blocks[ch] = SSharedTextBlock<T>{{1, 0}, {static_cast<T>(ch), T()}};
  return shared;
}

}  // namespace

constinit const SSharedTextBlocks<char> kSharedNarrowTexts = MakeSharedTexts<char>();
constinit const SSharedTextBlocks<wchar_t> kSharedWideTexts = MakeSharedTexts<wchar_t>();

// Through operator new, so that a program that replaces it serves the texts too
// where its platform lets it (ELF); on Windows this library's own is used.
void* AllocateTextBlock(std::size_t bytes) { return ::operator new(bytes); }

void FreeTextBlock(void* block) noexcept { ::operator delete(block); }

STextPackHeader* AllocateTextPack(std::size_t bytes, std::uint32_t texts) {
  return ::new (::operator new(bytes)) STextPackHeader{texts, 0};
}

void FreeTextPack(STextPackHeader* pack) noexcept { ::operator delete(pack); }

}  // namespace Cb
