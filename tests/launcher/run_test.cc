/*
 * Checks quote_for_child and needs_quoting against tables of arguments. The quoted form wraps the
 * argument in double quotes and escapes each quote. Backslashes are doubled only where they come
 * before a quote or before the closing quote.
 */
#include "launcher/run.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

TEST(QuoteForChild, Examples) {
  const struct {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"a b", R"("a b")"},
      {"", R"("")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir\)", R"("C:\dir\\")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      {R"(a\b c)", R"("a\b c")"},
      {R"(\\)", R"("\\\\")"},
      {R"(x"\)", R"("x\"\\")"},
  };
  for (const auto& c : cases) {
    char* quoted = quote_for_child(c.arg);
    EXPECT_STREQ(quoted, c.quoted) << c.arg;
    // Every byte at most doubles and two quotes are added, so "\\" (2 bytes) may reach 2*2+2 = 6,
    // and it gives exactly 6.
    EXPECT_LE(std::string(quoted).size(), 2 * std::string(c.arg).size() + 2);
    free(quoted);
  }
}

TEST(QuoteForChild, WhichArgumentsNeedIt) {
  const struct {
    const char* arg;
    bool needs;
  } cases[] = {
      {"plain", false},     {"", true},          {"a b", true},
      {"a\tb", true},       {"a\nb", true},      {"a\rb", true},
      {"a\vb", true},       {"a\"b", true},      {"C:\\out\\", true},
      {"a\\b", false},      {"\xff\xfe", false}, {"a/b/", false},
  };
  // These cases need quoting: empty, a space, tab, newline, CR or VT, a quote, or a trailing
  // backslash. A backslash inside the argument, a slash or high bytes do not.
  for (const auto& c : cases) EXPECT_EQ(needs_quoting(c.arg), c.needs) << c.arg;
}

}  // namespace
