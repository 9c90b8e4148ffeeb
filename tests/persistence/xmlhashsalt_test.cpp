/*
 * Checks the salts of Persistence::XmlHashSalt from the hash function outwards. SipHash24 is
 * compared with known outputs. Of and Next are then checked for distinct, nonzero values, and Of
 * for repeating its answer. Outside Windows a forked child computes the same salt as its parent
 * and sends it back through a pipe.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "xmlhashsalt.h"

#if !defined(_WIN32)
#  include <sys/wait.h>
#  include <unistd.h>
#endif

namespace {

namespace Salt = Persistence::XmlHashSalt;

// The published SipHash-2-4 vectors: key 00 01 .. 0f, message 00 01 .. (n-1),
// the 64-bit output read as a little-endian word.
TEST(XmlHashSalt, SipHashGivesThePublishedVectors) {
  struct SVector {
    std::size_t length;
    std::uint64_t hash;
  };
  const SVector vectors[] = {
      {0, 0x726fdb47dd0e0e31ULL},  {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},  {8, 0x93f5f5799a932462ULL},
      {15, 0xa129ca6149be45e5ULL}, {16, 0x3f2acc7f57c29bdbULL}, {63, 0x958a324ceb064572ULL},
  };
  // The longest vector takes 63 bytes, so a prefix of this one buffer serves as the message for
  // each length.
  std::vector<unsigned char> message(64);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>(i);
  // The key bytes 00 to 07 read as a little-endian word: byte 00 is lowest, 07 highest.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
  for (const SVector& v : vectors) {
    EXPECT_EQ(Salt::SipHash24(k0, k1, message.data(), v.length), v.hash) << v.length << " bytes";
  }
}

TEST(XmlHashSalt, SaltsOfDistinctStreamsAndIndicesDiffer) {
  std::set<std::uint64_t> seen;
  for (std::uint64_t stream = 0; stream < 4; ++stream) {
    // Streams 1 to 4 with 256 indices give 1024 salts, and Next adds 256. A set of 1280 therefore
    // means no two are equal, not even one from Of and one from Next.
    for (std::uint64_t index = 0; index < 256; ++index) seen.insert(Salt::Of(stream + 1, index));
  }
  for (int i = 0; i < 256; ++i) seen.insert(Salt::Next());
  EXPECT_EQ(seen.size(), 5u * 256u);
  EXPECT_EQ(seen.count(0), 0u);
  EXPECT_EQ(Salt::Of(3, 7), Salt::Of(3, 7));
}

#if !defined(_WIN32)
// A child after fork draws a key of its own: its salts are not its parent's.
TEST(XmlHashSalt, AChildAfterForkSaltsWithAKeyOfItsOwn) {
  // Computed before the fork, so the child starts with whatever state this call left behind.
  const std::uint64_t parent = Salt::Of(9, 0);
  ASSERT_NE(parent, 0u);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child reports only through the pipe and its exit status, and leaves by _exit so that it
    // never runs the rest of the test program.
    const std::uint64_t salt = Salt::Of(9, 0);
    const bool written = ::write(pipe[1], &salt, sizeof salt) == static_cast<ssize_t>(sizeof salt);
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe[1]);
  std::uint64_t salt = 0;
  // The parent's write end is closed by now, so a child that dies before writing makes this read
  // return 0 instead of blocking.
  const ssize_t got = ::read(pipe[0], &salt, sizeof salt);
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof salt));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(salt, 0u);
  EXPECT_NE(salt, parent);
  EXPECT_EQ(Salt::Of(9, 0), parent);
}
#endif

}  // namespace
