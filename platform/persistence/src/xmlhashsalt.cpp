#include "xmlhashsalt.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace Persistence::XmlHashSalt {
namespace {

constexpr std::uint64_t RotateLeft(std::uint64_t value, int bits) noexcept {
  return (value << bits) | (value >> (64 - bits));
}

struct SState {
  std::uint64_t v0, v1, v2, v3;

  void Round() noexcept {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
  }
  void Compress(std::uint64_t word) noexcept {
    v3 ^= word;
    Round();
    Round();
    v0 ^= word;
  }
};

std::uint64_t LittleEndian(const unsigned char* bytes, std::size_t count) noexcept {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{bytes[i]} << (8 * i);
  return word;
}

// The process's key: kUnkeyed until the first salt, kKeying while one thread
// draws it, kKeyed after. A child after fork starts again from kUnkeyed.
enum EKeyState : int { kUnkeyed, kKeying, kKeyed };
std::atomic<int> g_state{kUnkeyed};
std::atomic<std::uint64_t> g_k0{0};
std::atomic<std::uint64_t> g_k1{0};
std::atomic<std::uint64_t> g_next{0};  // stream 0's next index

// Hooked when the library loads, before any key is drawn: a fork during the first
// keying leaves its child kUnkeyed too, not waiting for a keying that never ends there.
struct SForkHook {
  SForkHook() noexcept { ForgetAfterFork(); }
} g_forkHook;

// True when the key is in g_k0 and g_k1.
bool Keyed() noexcept {
  for (;;) {
    int state = g_state.load(std::memory_order_acquire);
    if (state == kKeyed) return true;
    if (state == kUnkeyed && g_state.compare_exchange_strong(state, kKeying, std::memory_order_acq_rel)) {
      unsigned char key[16];
      if (!SystemEntropy(key, sizeof key)) {
        g_state.store(kUnkeyed, std::memory_order_release);
        return false;
      }
      g_k0.store(LittleEndian(key, 8), std::memory_order_relaxed);
      g_k1.store(LittleEndian(key + 8, 8), std::memory_order_relaxed);
      std::memset(key, 0, sizeof key);
      g_state.store(kKeyed, std::memory_order_release);
      return true;
    }
    std::this_thread::yield();  // another thread is keying
  }
}

}  // namespace

std::uint64_t SipHash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size) noexcept {
  SState state{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
               k1 ^ 0x7465646279746573ULL};
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t whole = size - size % 8;
  for (std::size_t at = 0; at != whole; at += 8) state.Compress(LittleEndian(bytes + at, 8));
  state.Compress(LittleEndian(bytes + whole, size - whole) | (std::uint64_t{size & 0xff} << 56));
  state.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) state.Round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

std::uint64_t Of(std::uint64_t stream, std::uint64_t index) noexcept {
  if (!Keyed()) return 0;
  unsigned char message[16];
  for (int i = 0; i < 8; ++i) {
    message[i] = static_cast<unsigned char>(stream >> (8 * i));
    message[8 + i] = static_cast<unsigned char>(index >> (8 * i));
  }
  return SipHash24(g_k0.load(std::memory_order_relaxed), g_k1.load(std::memory_order_relaxed), message, sizeof message);
}

std::uint64_t Next() noexcept { return Of(0, g_next.fetch_add(1, std::memory_order_relaxed)); }

void Forget() noexcept { g_state.store(kUnkeyed, std::memory_order_release); }

}  // namespace Persistence::XmlHashSalt
