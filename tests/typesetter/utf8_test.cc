/*
 * Checks UTF-8 conversion both ways: a round trip through one- to four-byte forms, and decoding of
 * ill-formed input into replacement characters.
 */
#include "typesetter/utf8.h"

#include <gtest/gtest.h>

namespace typesetter {
namespace {

TEST(Utf8, RoundTrip) {
  const std::u32string text = U"a\u00E9\u3042\U0001F600";
  const std::string bytes = toUtf8(text);
  EXPECT_EQ(bytes, "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
  EXPECT_TRUE(isWellFormedUtf8(bytes));
  EXPECT_EQ(decodeUtf8(bytes), text);
  // A lone surrogate cannot be encoded and is written as U+FFFD.
  EXPECT_EQ(toUtf8(std::u32string(1, char32_t(0xD800))), "\xEF\xBF\xBD");
}

// A prefix that could still begin a valid form gives one U+FFFD for all its bytes (E3 81); a byte
// no valid form continues from, as C0, or ED before A0, gives one each.
TEST(Utf8, IllFormedSubpartsBecomeOneReplacementEach) {
  const struct {
    const char* name;
    std::string bytes;
    std::u32string text;
  } cases[] = {
      {"lone continuation", "a\x80" "b", U"a\uFFFDb"},
      {"truncated three-byte form", "\xE3\x81" "b", U"\uFFFDb"},
      {"truncated at the end", "\xE3\x81", U"\uFFFD"},
      {"overlong two-byte form", "\xC0\xAF", U"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"Shift_JIS bytes", "\x82\xA0", U"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(isWellFormedUtf8(c.bytes));
    EXPECT_EQ(decodeUtf8(c.bytes), c.text);
  }
  EXPECT_TRUE(isWellFormedUtf8("\xEF\xBF\xBD"));  // a written U+FFFD is well-formed
}

}  // namespace
}  // namespace typesetter
