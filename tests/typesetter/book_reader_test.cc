// The checks that read a book back: mark-up as mark-up, readings over their
// bases, index entries on their headings' pages.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"

namespace typesetter::testing {
namespace {

struct MarkupCase {
  const char* name;
  std::string pages;
  std::string fault;  // what the first fault says, "" for none
};

TEST(BookChecks, MarkupIsWellFormed) {
  const MarkupCase cases[] = {
      {"well formed", "<section id=\"page1\"><p class=\"a\">字&amp;&lt;&nbsp;<br><ruby>字<rt>じ</rt></ruby></p></section>\n<hr>\n", ""},
      {"the blank page's comment", "<div>&nbsp;<!--blankpage for h2--></div>", ""},
      {"an element not closed", "<p><span>字</p>", "</p> closes <span>"},
      {"an element never closed", "<p>字", "<p> never closed"},
      {"a closing tag with nothing open", "字</span>", "</span> closes nothing"},
      {"a tag split by another", "<ruby>字<r<span class=\"blank\" style=\"height: 41em\"></span>t>﹅</rt></ruby>",
       "a tag split by another"},
      {"a placeholder left", "<p>字<!--foot--></p>", "placeholder <!--foot-->"},
      {"bytes that are not UTF-8", "<p>\xE5\xAD</p>", "bytes that are not UTF-8"},
      {"an overlong form", "<p>\xC0\xAF</p>", "bytes that are not UTF-8"},
      {"a reader's mark", "<p>字\xEF\xB7\x90</p>", "a noncharacter"},
      {"an ampersand of the text, as written", "<p>A&B</p>", ""},
      {"a bare '>'", "<p>a>b</p>", "a '>' outside a tag"},
  };
  for (const MarkupCase& c : cases) {
    const std::vector<std::string> faults = checkMarkup(c.pages);
    if (c.fault[0] == 0) {
      EXPECT_EQ(faults, std::vector<std::string>{}) << c.name;
    } else {
      ASSERT_FALSE(faults.empty()) << c.name;
      EXPECT_TRUE(faults[0].starts_with(c.fault)) << c.name << ": " << faults[0];
    }
  }
}

Book pageOf(std::string_view paragraph) {
  return readBook("<section id=\"page1\">\n<div class=\"secbody\">\n<div class=\"column columnof1\">\n<p data-dscr=\"1行目 / 2文字\">" +
                  std::string(paragraph) + "&nbsp;<br></p>\n</div>\n</div>\n</section>\n");
}

TEST(BookChecks, EveryReadingHasItsBase) {
  EXPECT_EQ(checkRubyBases(pageOf("<ruby>漢字<rt>かんじ</rt></ruby>")), std::vector<std::string>{});
  // A group cut by a line end: the reading goes with the last part.
  const Book cut = pageOf("<ruby>漢</ruby><br>\n<ruby>字<rt>かんじ</rt></ruby>");
  EXPECT_EQ(checkRubyBases(cut), std::vector<std::string>{});
  EXPECT_EQ(rubyGroups(cut), (std::vector<std::pair<std::u32string, std::u32string>>{{U"漢字", U"かんじ"}}));
  const Book lost = pageOf("<ruby><rt>かんじ</rt></ruby><span class=\"tcy\">漢字</span>");
  ASSERT_EQ(checkRubyBases(lost).size(), 1u);
  EXPECT_NE(checkRubyBases(lost)[0].find("the reading かんじ without its base"), std::string::npos);
  EXPECT_EQ(bookText(lost), U"漢字");
}

TEST(BookChecks, AnIndexEntryOnAnotherPageIsFound) {
  const Typeset t = typeset(U"# 作品\n## 章\n本文\n", Settings{});
  ASSERT_EQ(t.result.index.size(), 1u);
  EXPECT_EQ(checkIndex(t.book, t.result.index), std::vector<std::string>{});
  std::vector<IndexEntry> wrong = t.result.index;
  ++wrong[0].page;
  EXPECT_EQ(checkIndex(t.book, wrong),
            std::vector<std::string>{"index entry \" 章\" jumps to page 4, its heading is on page 3"});
  // The heading's level counts: a section entry does not find a chapter.
  wrong = {{" - 章", 3}};
  EXPECT_EQ(checkIndex(t.book, wrong),
            std::vector<std::string>{"index entry \" - 章\" jumps to page 3, its heading is on no page"});
}

// Each index entry jumps to the page that shows its heading, whatever breaks
// come before it: a blank page before a right-hand chapter, a section after
// a chapter title page, a page full of text before it.
TEST(BookChecks, IndexEntriesLandOnTheirHeadings) {
  const std::u32string full = rep(U"本文\n", 17);
  const std::u32string cases[] = {
      U"# 作品\n## 章\n本文\n",
      U"# 作品\n## 章\n### 節\n#### 項\n##### 目\n###### ＊\n本文\n",
      U"# 作品\n" + full + U"本文\n本文\n## 章\n本文\n",
      U"# 作品\n## 章\n本文\n### 節\n本文\n",
      U"# 作品\n## 章\n" + full + U"### 節\n本文\n### 二節\n本文\n",
  };
  for (const std::u32string& manuscript : cases) {
    const Typeset t = typeset(manuscript, Settings{});
    EXPECT_EQ(checkIndex(t.book, t.result.index), std::vector<std::string>{}) << toUtf8(manuscript);
  }
}

}  // namespace
}  // namespace typesetter::testing
