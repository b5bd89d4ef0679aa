// Page, column and paragraph mark-up.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"
#include "typesetter/charclass.h"
#include "typesetter/context.h"
#include "typesetter/markup.h"

namespace typesetter::testing {
namespace {

TEST(Markup, LineDescription) {
  EXPECT_EQ(setTmplinefrom(7, 7), "7行目");
  EXPECT_EQ(setTmplinefrom(16, 17), "16〜17行目(計2行)");
  EXPECT_EQ(setTmplinefrom(3, 5), "3〜5行目(計3行)");
}

// Members are built in declaration order, so layout must come before classes, and classes before
// x, because each is built from the one above it.
struct Fixture {
  explicit Fixture(Settings s = {}) : layout(std::move(s)), classes(layout.settings), x(layout, classes) {}
  Layout layout;
  CharClasses classes;
  Context x;
};

// The description joins the line span from tmplinefrom and linecnt with charcnt. Any pclasscode
// goes before data-dscr. Even empty text keeps the default end of paragraph "&nbsp;<br>".
TEST(Markup, Paragraph) {
  Fixture f;
  f.x.tmplinefrom = 7;
  f.x.linecnt = 7;
  f.x.charcnt = 12;
  f.x.tmptext = "本文";
  EXPECT_EQ(setParagraph(f.x),
            "<p data-dscr=\"7行目 / 12文字\" onmouseover=\"pon(this);\" "
            "onmouseout=\"poff(this);\">本文&nbsp;<br></p>\n");
  f.x.tmplinefrom = 3;
  f.x.linecnt = 5;
  f.x.charcnt = 120;
  f.x.pclasscode = " class=\"h3\"";
  EXPECT_EQ(setParagraph(f.x).rfind("<p class=\"h3\" data-dscr=\"3〜5行目(計3行) / 120文字\"", 0), 0u);
  f.x.tmptext.clear();
  f.x.charcnt = 0;
  f.x.pclasscode.clear();
  f.x.tmplinefrom = f.x.linecnt = 1;
  EXPECT_NE(setParagraph(f.x).find("1行目 / 0文字\" onmouseover=\"pon(this);\" onmouseout=\"poff(this);\">&nbsp;<br></p>"),
            std::string::npos);
}

// The book's own end of paragraph closes every paragraph, and the reader
// takes it off again.
TEST(Markup, ParagraphsEndWithTheEndOfParagraphOfTheSettings) {
  Settings s = bodySettings();
  s.endofpara = "<br>";
  const Typeset t = typeset(U"本文\n次", s);
  EXPECT_NE(t.result.pages.find(">本文<br></p>\n"), std::string::npos);
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"本文", "次"}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

// The returned div still holds tmptext2's content while tmptext2 itself is cleared, so the mark-up
// is built before the line state is reset. The page buffer tmptext3 and columncnt are left alone.
// The "h2" kind adds fullheight; the call without it adds nothing.
TEST(Markup, ColumnResetsTheLineState) {
  Fixture f;
  f.x.tmptext = "x";
  f.x.tmptext2 = "<p>..</p>\n";
  f.x.tmptext3 = "page";
  f.x.tmpcnt = 5;
  f.x.charcnt = 9;
  f.x.linecnt = 4;
  f.x.tmplinefrom = 3;
  f.x.columncnt = 1;
  EXPECT_EQ(setColumn(f.x, 2, f.x.tmptext2, "h2"),
            "<div class=\"column columnof2 fullheight\">\n<p>..</p>\n</div>\n");
  EXPECT_EQ(f.x.tmptext, "");
  EXPECT_EQ(f.x.tmptext2, "");
  EXPECT_EQ(f.x.tmptext3, "page");
  EXPECT_EQ(f.x.tmpcnt, 0);
  EXPECT_EQ(f.x.charcnt, 0);
  EXPECT_EQ(f.x.linecnt, 0);
  EXPECT_EQ(f.x.tmplinefrom, 1);
  EXPECT_EQ(f.x.columncnt, 1);
  EXPECT_EQ(setColumn(f.x, 1, "c"), "<div class=\"column columnof1\">\nc</div>\n");
}

struct SideCase {
  int startpageisleft;
  int page;
  std::string cls;
  int prev, next;
  bool rule;
};

// With startpageisleft 1, odd pages are left pages followed by a rule, and the targets step past
// the spread. For example, page 3 gives 1 back and 4 ahead. With 0 the sides swap, so page 1 goes
// back to 0.
TEST(Markup, PageSidesTargetsAndRules) {
  const SideCase cases[] = {
      {1, 1, "leftpage", -1, 2, true},  {1, 2, "rightpage", 1, 4, false},
      {1, 3, "leftpage", 1, 4, true},   {1, 4, "rightpage", 3, 6, false},
      {0, 1, "rightpage", 0, 3, false}, {0, 2, "leftpage", 0, 3, true},
      {0, 3, "rightpage", 2, 5, false}, {0, 4, "leftpage", 2, 5, true},
  };
  for (const SideCase& c : cases) {
    Settings s;
    s.startpageisleft = c.startpageisleft;
    EXPECT_EQ(setClassforspread(s, c.page, ""), " class=\"" + c.cls + "\"") << c.page;
    EXPECT_EQ(previousPage(s, c.page), c.prev) << c.page;
    EXPECT_EQ(nextPage(s, c.page), c.next) << c.page;
    EXPECT_EQ(setHrforspread(s, c.page), c.rule ? "<hr>\n" : "") << c.page;
  }
  // Single pages get no class and no rule, and step by plain ±1; page 0 gets no rule in either
  // mode.
  Settings single{.spreadmode = 0};
  EXPECT_EQ(setClassforspread(single, 3, "tobirapage"), "");
  EXPECT_EQ(previousPage(single, 3), 2);
  EXPECT_EQ(nextPage(single, 3), 4);
  EXPECT_EQ(setHrforspread(single, 3), "");
  EXPECT_EQ(setHrforspread(Settings{}, 0), "");
}

TEST(Markup, SectionOfAChapterTitlePageAndABlankPage) {
  Fixture f;
  f.x.doctitleMarkup = "作品";
  f.x.sectitleMarkup = "第一章";
  f.x.tmptext3 = "<div class=\"column columnof1 fullheight\">\n</div>\n";
  f.x.columncnt = 1;
  f.x.linecnt = 3;
  // Page 3 under the default settings is a left title page. Its head shows the document title then
  // &nbsp;, and its foot jumps to pages 1 and 4, as in the side table. The rule follows because
  // the page is on the left.
  const std::string page3 = setSection(f.x, 3, f.x.tmptext3, "h2");
  EXPECT_EQ(page3,
            "<section id=\"page3\" class=\"leftpage tobirapage\">\n"
            "<div class=\"sechead\" onClick=\"pagejump(1)\">作品&nbsp;</div>\n"
            "<div class=\"secbody\">\n<div class=\"column columnof1 fullheight\">\n</div>\n</div>\n"
            "<div class=\"secfoot\" onClick=\"pagejump(4)\">3</div>\n"
            "</section>\n<hr>\n");
  EXPECT_EQ(f.x.tmptext3, "");
  EXPECT_EQ(f.x.columncnt, 0);
  EXPECT_EQ(f.x.linecnt, 0);
  EXPECT_EQ(f.x.tmplinefrom, 1);
  // The even blank page puts &nbsp; before the chapter title and, being a right page, has no rule
  // after it.
  const std::string page2 = setSection(f.x, 2, "&nbsp;<!--blankpage for h2-->", "blank");
  EXPECT_EQ(page2,
            "<section id=\"page2\" class=\"rightpage blankpage\">\n"
            "<div class=\"sechead\" onClick=\"pagejump(1)\">&nbsp;第一章</div>\n"
            "<div class=\"secbody\">\n&nbsp;<!--blankpage for h2--></div>\n"
            "<div class=\"secfoot\" onClick=\"pagejump(4)\">2</div>\n"
            "</section>\n");
}

TEST(Markup, SinglePagesHaveNoClassNoRunningHeadNoRule) {
  Fixture f(Settings{.spreadmode = 0});
  f.x.doctitleMarkup = "作品";
  const std::string page = setSection(f.x, 3, "", "h2");
  EXPECT_EQ(page.substr(0, page.find('\n')), "<section id=\"page3\">");
  EXPECT_NE(page.find("<div class=\"sechead\" onClick=\"pagejump(2)\"></div>"), std::string::npos);
  // "</section>\n" is 11 bytes, so the page ends right there with no rule.
  EXPECT_EQ(page.substr(page.size() - 11), "</section>\n");
}

TEST(Markup, EvenPageWithoutAChapterHasABlankRunningHead) {
  Fixture f;
  // An even page with no chapter title gets only &nbsp;. The odd page takes doctitleMarkup as
  // given, already escaped.
  EXPECT_EQ(setHashiratext(f.x, 2), "&nbsp;");
  f.x.doctitleMarkup = "A&amp;B";
  EXPECT_EQ(setHashiratext(f.x, 1), "A&amp;B&nbsp;");
}

TEST(Markup, NextColumnOfANewPageIsNumberedOne) {
  Settings s{.publishmode = 0, .column = 2};
  // Two full 42 x 17 columns fill the first page exactly, so the one extra character starts page 2
  // in column 1 at 1行目 / 1文字.
  const Typeset t = typeset(rep(U"漢", 42 * 17 * 2 + 1), s);
  ASSERT_EQ(t.book.pages.size(), 2u);
  EXPECT_EQ(t.book.pages[0].columns.size(), 2u);
  ASSERT_EQ(t.book.pages[1].columns.size(), 1u);
  EXPECT_EQ(t.book.pages[1].columns[0].number, 1);
  EXPECT_EQ(t.book.pages[1].columns[0].paragraphs.at(0).dscr, "1行目 / 1文字");
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace typesetter::testing
