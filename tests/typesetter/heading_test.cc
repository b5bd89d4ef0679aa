// The heading grammar: heading lines, the title line, and what the headings
// of a whole text say about it.
#include <gtest/gtest.h>

#include "typesetter/heading.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {
namespace {

// A line (or text), what the parser makes of it (the level, or whether a
// title line was found), and the text it takes.
struct GrammarCase {
  std::u32string input;
  int verdict;
  std::u32string text;
};

void expectParsed(const GrammarCase& c, int verdict, std::u32string_view text) {
  EXPECT_EQ(verdict, c.verdict) << toUtf8(c.input);
  if (c.verdict > 0) {
    EXPECT_EQ(text, c.text) << toUtf8(c.input);
  }
}

TEST(Heading, LevelAndText) {
  const GrammarCase cases[] = {
      {U"## 章", 2, U"章"},          {U"##章", 2, U"章"},
      {U"###### 六", 6, U"六"},      {U"####### 七", 6, U"# 七"},
      {U"## ", 2, U" "},             {U"##\u3000\t", 2, U"\t"},
      {U"##", 1, U"#"},              {U"#", 0, U""},
      {U"# #x", 1, U"#x"},           {U"本文", 0, U""},
      {U"", 0, U""},
  };
  for (const GrammarCase& c : cases) {
    std::u32string_view text;
    const int level = parseHeading(c.input, &text);
    expectParsed(c, level, text);
  }
}

TEST(Heading, TitleLine) {
  const GrammarCase cases[] = {
      {U"# 作品\n", 1, U"作品"},
      {U"  \n\n#作品\n本文", 1, U"作品"},
      {U"# #x\n", 1, U" #x"},  // a title does not begin with a mark: the last blank does
      {U"#  \n", 1, U" "},
      {U"#\n", 0, U""},
      {U"## 章\n", 0, U""},
      {U"# 作品", 0, U""},  // no line feed after it
      {U"本文\n# 作品\n", 0, U""},
      {U"\n  # 作品\n", 0, U""},  // blanks only before the line feeds
  };
  for (const GrammarCase& c : cases) {
    std::u32string_view title;
    const bool found = findTitleLine(c.input, &title);
    expectParsed(c, found ? 1 : 0, title);
  }
}

TEST(Heading, SummaryOfTheText) {
  const auto summary = [](std::vector<std::u32string_view> lines) { return summarizeHeadings(lines); };
  const HeadingSummary book = summary({U"# 作品", U"", U"## 章", U"### 節", U"本文", U"# 二", U""});
  EXPECT_EQ(book.titleLines, 2);
  EXPECT_TRUE(book.hasChapter);
  EXPECT_TRUE(book.hasSection);
  // The line feed after a bare mark is what follows it.
  EXPECT_EQ(summary({U"#", U""}).titleLines, 1);
  EXPECT_EQ(summary({U"#"}).titleLines, 0);
}

}  // namespace
}  // namespace typesetter::testing
