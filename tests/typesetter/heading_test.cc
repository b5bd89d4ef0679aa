// The heading grammar: heading lines, the title line, and what the headings
// of a whole text say about it.
#include <gtest/gtest.h>

#include "typesetter/heading.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {
namespace {

TEST(Heading, LevelAndText) {
  const struct {
    std::u32string line;
    int level;
    std::u32string text;
  } cases[] = {
      {U"## 章", 2, U"章"},          {U"##章", 2, U"章"},
      {U"###### 六", 6, U"六"},      {U"####### 七", 6, U"# 七"},
      {U"## ", 2, U" "},             {U"##\u3000\t", 2, U"\t"},
      {U"##", 1, U"#"},              {U"#", 0, U""},
      {U"# #x", 1, U"#x"},           {U"本文", 0, U""},
      {U"", 0, U""},
  };
  for (const auto& c : cases) {
    std::u32string_view text;
    EXPECT_EQ(parseHeading(c.line, &text), c.level) << toUtf8(c.line);
    if (c.level > 0) {
      EXPECT_EQ(text, c.text) << toUtf8(c.line);
    }
  }
}

TEST(Heading, TitleLine) {
  const struct {
    std::u32string text;
    bool found;
    std::u32string title;
  } cases[] = {
      {U"# 作品\n", true, U"作品"},
      {U"  \n\n#作品\n本文", true, U"作品"},
      {U"# #x\n", true, U" #x"},  // a title does not begin with a mark: the last blank does
      {U"#  \n", true, U" "},
      {U"#\n", false, U""},
      {U"## 章\n", false, U""},
      {U"# 作品", false, U""},  // no line feed after it
      {U"本文\n# 作品\n", false, U""},
      {U"\n  # 作品\n", false, U""},  // blanks only before the line feeds
  };
  for (const auto& c : cases) {
    std::u32string_view title;
    EXPECT_EQ(findTitleLine(c.text, &title), c.found) << toUtf8(c.text);
    if (c.found) {
      EXPECT_EQ(title, c.title) << toUtf8(c.text);
    }
  }
}

TEST(Heading, SummaryOfTheText) {
  const auto summary = [](std::vector<std::u32string_view> lines) { return summarizeHeadings(lines); };
  const HeadingSummary book = summary({U"# 作品", U"", U"## 章", U"### 節", U"本文", U"# 二", U""});
  EXPECT_EQ(book.titleLines, 2);
  EXPECT_TRUE(book.hasChapter);
  EXPECT_TRUE(book.hasSection);
  EXPECT_TRUE(book.chapterFirst);
  // The line feed after a bare mark is what follows it.
  EXPECT_EQ(summary({U"#", U""}).titleLines, 1);
  EXPECT_EQ(summary({U"#"}).titleLines, 0);
  EXPECT_FALSE(summary({U"本文", U"## 章", U""}).chapterFirst);
  EXPECT_FALSE(summary({U"## 章"}).chapterFirst);
  EXPECT_TRUE(summary({U"##", U"x", U""}).chapterFirst);
  EXPECT_FALSE(summary({U"##", U""}).chapterFirst);
  EXPECT_FALSE(summary({U"### 節", U"## 章", U""}).chapterFirst);
}

}  // namespace
}  // namespace typesetter::testing
