#include "cxmlparserpool.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/cbthread.h"
#include "xmlhashsalt.h"

namespace Persistence {

namespace {

constexpr char kEncoding[] = "UTF-8";
// Parsers kept; a thread looks at kProbes of them from the one its id picks.
constexpr std::size_t kSlots = 32;
constexpr std::size_t kProbes = 4;

enum ESlotState : unsigned char { kFree, kBusy, kClosed };

}  // namespace

// One kept parser, a cache line each. The state hands the parser and the salt
// count over between threads: they belong to the lease that set kBusy.
struct alignas(64) SSlot {
  std::atomic<unsigned char> state{kFree};
  XML_Parser parser = nullptr;
  std::uint64_t salts = 0;  // salts drawn for this slot's stream
};

namespace {

// Constant-initialized and trivially destructible: valid until the library is unmapped.
SSlot g_slots[kSlots];

// Closes every slot when the library is unloaded or the process ends; a slot in
// use is closed too, and its lease frees the parser.
struct SSlotCloser {
  ~SSlotCloser() {
    for (SSlot& slot : g_slots) {
      if (slot.state.exchange(kClosed, std::memory_order_acq_rel) == kFree && slot.parser) {
        XML_ParserFree(slot.parser);
        slot.parser = nullptr;
      }
    }
  }
} g_slotCloser;

void Salt(XML_Parser parser, std::uint64_t salt) {
  // 64 bits where unsigned long holds them; on Windows it holds 32 of them.
  if (salt != 0) XML_SetHashSalt(parser, static_cast<unsigned long>(salt));
}

std::size_t HomeSlot() noexcept {
  // Fibonacci hashing: nearby thread ids land on far apart slots.
  const std::uint32_t mixed = static_cast<std::uint32_t>(CbGetCurrentThreadId()) * 2654435769u;
  return static_cast<std::size_t>(mixed >> 27) % kSlots;
}

}  // namespace

CXmlParserLease::CXmlParserLease(bool small) {
  if (small) {
    const std::size_t home = HomeSlot();
    for (std::size_t probe = 0; probe != kProbes; ++probe) {
      SSlot& slot = g_slots[(home + probe) % kSlots];
      unsigned char expected = kFree;
      if (slot.state.load(std::memory_order_relaxed) != kFree ||
          !slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
        continue;
      }
      if (!slot.parser) slot.parser = XML_ParserCreate(kEncoding);
      if (!slot.parser) {
        slot.state.store(kFree, std::memory_order_release);
        break;
      }
      m_slot = &slot;
      m_parser = slot.parser;
      Salt(m_parser, XmlHashSalt::Of(static_cast<std::uint64_t>(&slot - g_slots) + 1, slot.salts++));
      return;
    }
  }
  m_parser = XML_ParserCreate(kEncoding);
  if (!m_parser) throw std::bad_alloc();
  Salt(m_parser, XmlHashSalt::Next());
}

CXmlParserLease::~CXmlParserLease() {
  if (!m_slot) {
    XML_ParserFree(m_parser);
    return;
  }
  // The reset clears every handler, the user data and every option, and keeps
  // the parser's blocks. It names no encoding itself: it would drop the name
  // silently when the copy fails, where XML_SetEncoding reports it.
  if (!XML_ParserReset(m_parser, nullptr) || XML_SetEncoding(m_parser, kEncoding) != XML_STATUS_OK) {
    XML_ParserFree(m_parser);
    m_slot->parser = nullptr;
  }
  unsigned char expected = kBusy;
  if (!m_slot->state.compare_exchange_strong(expected, kFree, std::memory_order_release)) {
    // Closed while in use: the library is going.
    if (m_slot->parser) XML_ParserFree(m_slot->parser);
    m_slot->parser = nullptr;
  }
}

}  // namespace Persistence
