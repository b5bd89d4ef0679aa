/*
 * Checks that brace groups read back as their base text outside the body, that braces which do not
 * form a group stay as typed, that markup escaping works, and that very long inputs of braces come
 * through with the expected lengths.
 */
#include "typesetter/displaytext.h"

#include <gtest/gtest.h>

#include "typesetter/lines.h"
#include "typesetter/notation.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

// The text as a reader sees it outside the body: each line's groups by their base.
std::u32string plainText(std::u32string_view text) {
  std::u32string out;
  // Each line is read as notation on its own, so a group opened on one line cannot close on the
  // next; the case with a line feed inside braces keeps both halves as typed. The "{{|x}" case
  // gives "{", so a base may itself be a brace.
  const std::vector<std::u32string_view> lines = splitLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += U'\n';
    out += typesetter::plainText(readNotation(lines[i], Settings{}).inlines);
  }
  return out;
}

TEST(DisplayText, BraceGroupsShowTheirBase) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"{東京|とうきょう}タワー", U"東京タワー"},
      {U"{強|﹅}{調|﹅}", U"強調"},
      {U"{漢", U"{漢"},
      {U"{漢}", U"{漢}"},
      {U"a|b}", U"a|b}"},
      {U"{a{b}|c{d|e}f", U"a{b}f"},
      {U"{a|b\nc}", U"{a|b\nc}"},
      {U"{{|x}", U"{"},
      {U"", U""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(toUtf8(plainText(in)), toUtf8(out)) << toUtf8(in);
}

TEST(DisplayText, EscapesForMarkup) {
  // The apostrophe is left as it is; only &, <, > and the double quote are replaced.
  EXPECT_EQ(escapeHtml("A&B <x> \"q\" '"), "A&amp;B &lt;x&gt; &quot;q&quot; '");
}

TEST(DisplayText, ManyUnclosedBracesStayLinear) {
  // A million braces that never close must come back with the same length, one character each.
  const std::u32string text(1'000'000, U'{');
  EXPECT_EQ(plainText(text).size(), text.size());
  std::u32string groups;
  // 100000 groups of "{a|b}" must give 100000 letters "a", each group reduced to its base.
  for (int i = 0; i < 100000; ++i) groups += U"{a|b}";
  EXPECT_EQ(plainText(groups), std::u32string(100000, U'a'));
}

}  // namespace
}  // namespace typesetter
