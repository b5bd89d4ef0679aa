/*
 * Checks that copy_prefix copies at most n characters and stops at the end of the text.
 */
#include "protocol/text_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(CopyPrefix, StopsAtTheCountOrTheEnd) {
  const struct {
    const char* text;
    size_t n;
    const char* copy;
  } cases[] = {{"abcdef", 3, "abc"}, {"ab", 5, "ab"}, {"", 2, ""}, {"abc", 0, ""}};
  for (const auto& c : cases) {
    char* copy = copy_prefix(c.text, c.n);
    EXPECT_STREQ(copy, c.copy);
    // Each copy is released with free.
    free(copy);
  }
}

}  // namespace
