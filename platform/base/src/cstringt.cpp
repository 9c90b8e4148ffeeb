#include "base/cstringt.h"

#include <atomic>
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

namespace {

struct SPackHeader {
  std::atomic<std::uint32_t> texts;
};
static_assert(sizeof(SPackHeader) <= 8 && alignof(SPackHeader) <= 8);

SPackHeader& PackOf(const STextHeader& text) noexcept {
  const auto distance = static_cast<std::size_t>(text.capacity & ~kPackedText) * 8;
  return *reinterpret_cast<SPackHeader*>(const_cast<char*>(reinterpret_cast<const char*>(&text)) - distance);
}

}  // namespace

void* AllocateTextPack(std::size_t bytes, std::uint32_t texts) {
  void* const pack = ::operator new(bytes);
  ::new (pack) SPackHeader{texts};
  return pack;
}

void RetainPackedText(const STextHeader& text) noexcept { PackOf(text).texts.fetch_add(1, std::memory_order_relaxed); }

// The last release frees the pack; acquire-release so that every other text's
// use of the pack happens before.
void ReleasePackedText(const STextHeader& text) noexcept {
  SPackHeader& pack = PackOf(text);
  if (pack.texts.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pack.~SPackHeader();
    ::operator delete(&pack);
  }
}

}  // namespace Cb
