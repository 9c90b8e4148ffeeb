#pragma once

#include <cstddef>
#include <cstdint>

// Salts for the parser's hash tables, as strong as the parser's own: each a
// 64-bit output of SipHash-2-4, keyed once per process with 128 bits of the
// system's entropy, over a (stream, index) pair no other salt of the key uses.
// The key is drawn again in a child after fork. Thread-safe.
namespace Persistence::XmlHashSalt {

// SipHash-2-4 of `size` bytes at `data` under the key (k0, k1): the key's bytes
// 0-7 and 8-15 read as little-endian words.
std::uint64_t SipHash24(std::uint64_t k0, std::uint64_t k1, const void* data, std::size_t size) noexcept;

// The salt for the `index`-th parser set up by `stream`; a caller that owns a
// stream (one at a time) counts its own indices. Stream 0 is Next()'s. 0 when
// the system gave no entropy: the parser then salts itself.
std::uint64_t Of(std::uint64_t stream, std::uint64_t index) noexcept;

// A salt from stream 0, for any thread.
std::uint64_t Next() noexcept;

// Fills `size` bytes at `out` from the system's entropy source; false when it failed.
// Platform code (xmlhashsalt_posix.cpp, xmlhashsalt_win.cpp).
bool SystemEntropy(void* out, std::size_t size) noexcept;

// Makes Forget() run in a child process after fork; called once, when the library
// loads (nothing on Windows).
void ForgetAfterFork() noexcept;

// Drops the key, so that the next salt draws a new one.
void Forget() noexcept;

}  // namespace Persistence::XmlHashSalt
