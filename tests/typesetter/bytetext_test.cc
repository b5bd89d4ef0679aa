/*
 * Checks that bytesAsText packs bytes into characters of 15 bits each, highest bit first, offset
 * from kByteTextBase, and that bytesOfText, given the byte count, reads them back or refuses text
 * it could not have written.
 */
#include "typesetter/bytetext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "typesetter/utf8.h"

namespace typesetter {
namespace {

// Each value is offset by kByteTextBase and appended as UTF-8.
std::string characters(std::initializer_list<char32_t> values) {
  std::string out;
  for (const char32_t v : values) appendUtf8(out, kByteTextBase + v);
  return out;
}

// "\xFF" fills the top 8 of 15 bits, giving 0x7F80; in "\x00\x01" the 16th bit spills into a
// second character as 0x4000.
TEST(ByteText, FifteenBitsInEachCharacterHighestFirst) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"\xFF", characters({0x7F80})},
      {std::string("\x00\x01", 2), characters({0x0000, 0x4000})},
      // 15 bytes fill 8 characters exactly.
      {std::string(15, '\xFF'), characters({0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF})},
      {std::string("\x80\x00\x01\x00", 4), characters({0x4000, 0x0040, 0x0000})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytesAsText(c.bytes), c.text) << c.bytes.size();
    // The byte count is passed because 8 characters hold either 14 or 15 bytes.
    EXPECT_EQ(bytesOfText(c.text, c.bytes.size()), c.bytes) << c.bytes.size();
  }
}

TEST(ByteText, EveryLengthReadsBack) {
  std::mt19937 random(7);
  std::string bytes;
  for (int size = 0; size < 100; ++size) {
    const std::string text = bytesAsText(bytes);
    // Each character takes three UTF-8 bytes: 2 bytes are 16 bits, (16+14)/15 = 2 characters, 6
    // bytes.
    EXPECT_EQ(text.size(), (bytes.size() * 8 + 14) / 15 * 3);
    EXPECT_EQ(bytesOfText(text, bytes.size()), bytes) << size;
    bytes += static_cast<char>(random() & 0xFF);
  }
}

TEST(ByteText, TextOutsideTheAlphabetOrTooShortIsRefused) {
  const struct {
    const char* name;
    std::string text;
    size_t size;
  } cases[] = {
      {"ASCII", "AAA", 1},
      {"below the alphabet", "\u4DFF", 1},
      {"above the alphabet", "\uCE00", 1},
      {"cut character", characters({1}).substr(0, 2), 1},
      {"fewer bytes than asked", characters({1, 2}), 4},
  };
  // Every case must yield std::nullopt rather than partial bytes.
  for (const auto& c : cases) EXPECT_EQ(bytesOfText(c.text, c.size), std::nullopt) << c.name;
}

}  // namespace
}  // namespace typesetter
