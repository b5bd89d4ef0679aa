/*
 * Checks the Sha1 class against known digests, with the input fed at once, in 7-byte pieces and
 * with the digest read midway.
 */
#include "protocol/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string hex_of(const Sha1& sha1) {
  char hex[sha1_hex_size];
  sha1.hex_digest(hex);
  // The buffer is read up to its terminating NUL to build the std::string.
  return hex;
}

// The standard's own examples, given whole and in pieces, and a digest taken
// midway that leaves the rest to come.
TEST(Sha1, KnownDigestsWholeAndInPiecesAndMidway) {
  const std::string million(1000000, 'a');
  const struct {
    std::string text;
    const char* hex;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    Sha1 whole;
    whole.update(c.text.data(), c.text.size());
    EXPECT_EQ(hex_of(whole), c.hex);
    Sha1 pieces;
    // Seven does not divide the 64-byte block size, so pieces straddle block boundaries.
    for (size_t at = 0; at < c.text.size(); at += 7)
      pieces.update(c.text.data() + at, std::min<size_t>(7, c.text.size() - at));
    EXPECT_EQ(hex_of(pieces), c.hex);
  }
  Sha1 midway;
  midway.update("ab", 2);
  // Taking a digest does not end the hash: adding "c" afterwards yields the digest of "abc".
  EXPECT_EQ(hex_of(midway), "da23614e02469a0d7c7bd1bdab5c9c474b1904dc");
  midway.update("c", 1);
  EXPECT_EQ(hex_of(midway), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
