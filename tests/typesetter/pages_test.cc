// Page, column and paragraph mark-up, and the column and page breaks.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"
#include "typesetter/pages.h"

namespace typesetter::testing {
namespace {

// Each page's lines, "/" between them.
std::vector<std::string> pageLines(const Typeset& t) {
  // Walks the pages in order and flattens their columns, paragraphs and lines into one list per
  // page. A page with no lines gives an empty string, so a page made only of empty lines would
  // still show up as an entry and change the count.
  std::vector<std::string> out;
  for (const Page& page : t.book.pages) {
    std::vector<std::string> lines;
    for (const Column& column : page.columns)
      for (const Paragraph& p : column.paragraphs)
        for (const Line& l : p.lines) lines.push_back(toUtf8(l.text()));
    std::string joined;
    // The "/" goes only between lines, so empty lines at a page's end show as trailing slashes:
    // "あ" and three empty lines give "あ///".
    for (size_t k = 0; k < lines.size(); ++k) joined += (k > 0 ? "/" : "") + lines[k];
    out.push_back(joined);
  }
  return out;
}

// As in a printed book, an empty line that would be the first of a page is
// not set: no page begins with one, none is made of empty lines only (with
// neither running head nor number to show for it). Inside a page, and at
// the head of a column that is not the page's first, empty lines are set:
// those in a row as one paragraph of a line each.
TEST(Pages, EmptyLinesAtTheHeadOfAPageAreNotSet) {
  // Six characters a line and four lines a page keep the cases short; the column settings give two
  // columns of two lines, so a page still holds four lines.
  const Settings small{.publishmode = 0, .cpl = 6, .lpp = 4};
  Settings columns = small;
  columns.lpp = 2;
  columns.column = 2;
  struct Case {
    const char* name;
    std::u32string manuscript;
    Settings settings;
    std::vector<std::string> pages;
  };
  // Take the first case: "あ" and six empty lines. Page one holds "あ" and three empty lines. The
  // other three would head page two, so they are not set, and page two is "い". In the last case,
  // "あ" and "い" fill column one, and two empty lines head column two and are set. The remaining
  // two would head page two and are dropped.
  const Case cases[] = {
      {"those past the page's end", U"あ\n\n\n\n\n\n\nい", small, {"あ///", "い"}},
      {"a page's worth and more after a full page", U"あ\nい\nう\nえ\n\n\n\n\n\n\n\n\nお", small, {"あ/い/う/え", "お"}},
      {"those before any text", U"\n\nあ\n\nい", small, {"あ//い"}},
      {"inside a page they stay", U"あ\n\n\nい", small, {"あ///い"}},
      {"after a paragraph that goes on from the page before", rep(U"あ", 30) + U"\n\n\nい", small,
       {"ああああああ/ああああああ/ああああああ/ああああああ", "ああああああ///い"}},
      {"at the head of the second column", U"あ\nい\n\n\n\n\nう", columns, {"あ/い//", "う"}},
  };
  for (const Case& c : cases) {
    const Typeset t = typeset(c.manuscript, c.settings);
    EXPECT_EQ(pageLines(t), c.pages) << c.name;
    // The count the engine reports must agree with the pages it built, so dropped empty lines make
    // no page of their own.
    EXPECT_EQ(t.result.pageCount, static_cast<int>(c.pages.size())) << c.name;
    EXPECT_EQ(t.faults, std::vector<std::string>{}) << c.name;
  }
  // Empty lines in a row: one paragraph, described by its lines.
  const Typeset t = typeset(U"あ\n\n\n\n\n\n\nい", small);
  ASSERT_EQ(t.paragraphs().size(), 3u);
  EXPECT_EQ(t.paragraphs()[1]->dscr, "2〜4行目(計3行) / 0文字");
  EXPECT_EQ(t.paragraphs()[1]->lines.size(), 3u);
}

// A single line is named alone. A range adds its total, last minus first plus one: 16 to 17 gives
// 2 and 3 to 5 gives 3.
TEST(Markup, LineDescription) {
  EXPECT_EQ(lineRangeText(7, 7), "7行目");
  EXPECT_EQ(lineRangeText(16, 17), "16〜17行目(計2行)");
  EXPECT_EQ(lineRangeText(3, 5), "3〜5行目(計3行)");
}

// The layout member is declared first, so it is built before the pages member reads its settings;
// swapping the two would hand the pages member a layout not yet built.
struct Fixture {
  explicit Fixture(Settings s = {}) : layout(std::move(s)), pages(layout.settings) {}
  Layout layout;
  Pages pages;
};

TEST(Markup, Paragraph) {
  const Settings s;
  // The description joins the line range and the character count with " / ". The content is closed
  // by "&nbsp;<br>" before "</p>", and the class attribute, which carries its own leading space,
  // comes before data-dscr. Empty content still gets the "&nbsp;<br>" closing.
  EXPECT_EQ(paragraphMarkup(s, {.classAttribute = "", .firstLine = 7, .lastLine = 7, .chars = 12, .content = "本文"}),
            "<p data-dscr=\"7行目 / 12文字\">本文&nbsp;<br></p>\n");
  EXPECT_EQ(paragraphMarkup(s, {.classAttribute = " class=\"h3\"", .firstLine = 3, .lastLine = 5, .chars = 120,
                                .content = "本文"})
                .rfind("<p class=\"h3\" data-dscr=\"3〜5行目(計3行) / 120文字\"", 0),
            0u);
  EXPECT_NE(paragraphMarkup(s, {.classAttribute = "", .firstLine = 1, .lastLine = 1, .chars = 0, .content = ""})
                .find("1行目 / 0文字\">&nbsp;<br></p>"),
            std::string::npos);
}

// The book's own end of paragraph closes every paragraph, and the reader
// takes it off again.
TEST(Markup, ParagraphsEndWithTheEndOfParagraphOfTheSettings) {
  // With endofpara set to "<br>", that string closes the paragraph in place of the default one,
  // and reading the lines back strips it, so the text comes back without it.
  Settings s = bodySettings();
  s.endofpara = "<br>";
  const Typeset t = typeset(U"本文\n次", s);
  EXPECT_NE(t.result.pages.find(">本文<br></p>\n"), std::string::npos);
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"本文", "次"}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

// Closing a column empties the column buffer and starts its lines again; the
// page keeps what it holds.
TEST(Markup, ColumnResetsTheLineState) {
  // The column counter counts columns already closed, so closing with a count of 1 names the
  // column "columnof2". The full-height kind adds "fullheight", the page buffer gets the wrapped
  // column appended, and the line count and column buffer start again. columnMarkup alone adds no
  // "fullheight".
  Fixture f;
  f.pages.column = "<p>..</p>\n";
  f.pages.page = "page";
  f.pages.columnLines = 4;
  f.pages.columnCount = 1;
  closeColumn(f.pages, ColumnKind::kFullHeight);
  EXPECT_EQ(f.pages.page, "page<div class=\"column columnof2 fullheight\">\n<p>..</p>\n</div>\n");
  EXPECT_EQ(f.pages.column, "");
  EXPECT_EQ(f.pages.columnLines, 0);
  EXPECT_EQ(f.pages.columnCount, 2);
  EXPECT_EQ(columnMarkup(1, "c"), "<div class=\"column columnof1\">\nc</div>\n");
}

// prev and next are the pages the running head and the foot jump to; rule says whether "<hr>"
// follows the page.
struct SideCase {
  int startpageisleft;
  int page;
  std::string cls;
  int prev, next;
  bool rule;
};

TEST(Markup, PageSidesTargetsAndRules) {
  // With startpageisleft 1, odd pages are left pages; with 0, even ones are. Jumps go by spreads:
  // from left page 1 the next is 2, from right page 2 it is 4, skipping page 3. In every case here
  // the rule follows a left page only.
  const SideCase cases[] = {
      {1, 1, "leftpage", -1, 2, true},  {1, 2, "rightpage", 1, 4, false},
      {1, 3, "leftpage", 1, 4, true},   {1, 4, "rightpage", 3, 6, false},
      {0, 1, "rightpage", 0, 3, false}, {0, 2, "leftpage", 0, 3, true},
      {0, 3, "rightpage", 2, 5, false}, {0, 4, "leftpage", 2, 5, true},
  };
  for (const SideCase& c : cases) {
    Settings s;
    s.startpageisleft = c.startpageisleft;
    EXPECT_EQ(pageClasses(s, c.page, ""), c.cls) << c.page;
    EXPECT_EQ(previousPage(s, c.page), c.prev) << c.page;
    EXPECT_EQ(nextPage(s, c.page), c.next) << c.page;
    EXPECT_EQ(spreadRule(s, c.page), c.rule ? "<hr>\n" : "") << c.page;
  }
  // With spreadmode 0 a page gets no classes, even an extra one passed in, its neighbours are
  // plain minus and plus one, and it gets no rule.
  Settings single{.spreadmode = 0};
  EXPECT_EQ(pageClasses(single, 3, "tobirapage"), "");
  EXPECT_EQ(previousPage(single, 3), 2);
  EXPECT_EQ(nextPage(single, 3), 4);
  EXPECT_EQ(spreadRule(single, 3), "");
  EXPECT_EQ(spreadRule(Settings{}, 0), "");
}


TEST(Markup, SectionOfAChapterTitlePageAndABlankPage) {
  Fixture f;
  f.pages.titleMarkup = "作品";
  f.pages.sectionTitleMarkup = "第一章";
  f.pages.page = "<div class=\"column columnof1 fullheight\">\n</div>\n";
  f.pages.columnCount = 1;
  f.pages.columnLines = 3;
  f.pages.pageCount = 2;
  // Closing with pageCount 2 makes page 3. Under these settings it is a left page, so it gets the
  // rule. Its head shows the title and jumps to 1, and its foot shows 3 and jumps to 4. Afterwards
  // the page buffer and both column counters are reset for the next page.
  closePageWith(f.pages, f.pages.page, PageKind::kChapterTitle);
  EXPECT_EQ(f.pages.document,
            "<section id=\"page3\" class=\"leftpage tobirapage\">\n"
            "<div class=\"sechead\" onClick=\"pagejump(1)\">作品&nbsp;</div>\n"
            "<div class=\"secbody\">\n<div class=\"column columnof1 fullheight\">\n</div>\n</div>\n"
            "<div class=\"secfoot\" onClick=\"pagejump(4)\">3</div>\n"
            "</section>\n<hr>\n");
  EXPECT_EQ(f.pages.pageCount, 3);
  EXPECT_EQ(f.pages.page, "");
  EXPECT_EQ(f.pages.columnCount, 0);
  EXPECT_EQ(f.pages.columnLines, 0);
  // A framed blank page keeps its side, jump targets and section classes, but its head and foot
  // stay empty, and the number 2 is not printed.
  const std::string page2 =
      pageMarkup(framePage(f.pages, 2, PageKind::kBlank), "&nbsp;<!--blankpage for h2-->");
  EXPECT_EQ(page2,
            "<section id=\"page2\" class=\"rightpage blankpage\">\n"
            "<div class=\"sechead\" onClick=\"pagejump(1)\"></div>\n"
            "<div class=\"secbody\">\n&nbsp;<!--blankpage for h2--></div>\n"
            "<div class=\"secfoot\" onClick=\"pagejump(4)\"></div>\n"
            "</section>\n");
}

// The places the engine gives its pages lie side by side over the whole
// buffer: each from its opening tag, through its content, to the closing tag
// and the spread's rule after it.
TEST(Markup, EveryPageHasItsPlaceInTheBuffer) {
  // Two chapters of 42 * 17 * 3 and 42 * 17 * 2 characters give at least six pages, checked both
  // as spreads and as single pages.
  const std::u32string text = U"# 題\n## 第一章\n" + rep(U"漢", 42 * 17 * 3) + U"\n## 第二章\n" + rep(U"字", 42 * 17 * 2);
  for (const Settings& settings : {Settings{}, Settings{.spreadmode = 0}}) {
    SCOPED_TRACE(settings.spreadmode);
    const Typeset t = typeset(text, settings);
    const std::string& doc = t.result.pages;
    const std::vector<PagePlace>& places = t.result.places;
    ASSERT_GE(places.size(), 6u);
    EXPECT_EQ(places.back().number, t.result.pageCount);
    // Each place must begin where the one before ended, and the last must end at the buffer's end.
    // The places therefore tile the buffer with no gap and no overlap, and the preview can cut
    // pages out by offsets alone.
    size_t at = 0;
    for (const PagePlace& place : places) {
      SCOPED_TRACE(place.number);
      EXPECT_EQ(place.begin, at);
      // Page numbers rise by one from place to place.
      if (&place != &places.front()) EXPECT_EQ(place.number, (&place - 1)->number + 1);
      EXPECT_EQ(doc.substr(place.begin, place.contentBegin - place.begin),
                "<section id=\"page" + std::to_string(place.number) + "\"" +
                    (place.classes.empty() ? "" : " class=\"" + place.classes + "\"") + ">");
      EXPECT_EQ(doc.substr(place.contentEnd, place.end - place.contentEnd),
                place.rule ? "</section>\n<hr>\n" : "</section>\n");
      // No place's content holds another section's opening tag.
      EXPECT_EQ(doc.substr(place.contentBegin, place.contentEnd - place.contentBegin).find("<section"),
                std::string::npos);
      at = place.end;
    }
    EXPECT_EQ(at, doc.size());
  }
}

// In single-page mode the section has no class attribute. The running head stays empty even with a
// title, and it jumps to page 2, one before page 3.
TEST(Markup, SinglePagesHaveNoClassNoRunningHeadNoRule) {
  Fixture f(Settings{.spreadmode = 0});
  f.pages.titleMarkup = "作品";
  const std::string page = pageMarkup(framePage(f.pages, 3, PageKind::kChapterTitle), "");
  EXPECT_EQ(page.substr(0, page.find('\n')), "<section id=\"page3\">");
  EXPECT_NE(page.find("<div class=\"sechead\" onClick=\"pagejump(2)\"></div>"), std::string::npos);
  // The page ends with "</section>\n", eleven characters, so no rule follows it.
  EXPECT_EQ(page.substr(page.size() - 11), "</section>\n");
}

// With no title the running head is a bare "&nbsp;". A title's mark-up is put in as given, already
// escaped, before the "&nbsp;".
TEST(Markup, EvenPageWithoutAChapterHasABlankRunningHead) {
  Fixture f;
  EXPECT_EQ(runningHead(f.pages, 2), "&nbsp;");
  f.pages.titleMarkup = "A&amp;B";
  EXPECT_EQ(runningHead(f.pages, 1), "A&amp;B&nbsp;");
}

TEST(Markup, NextColumnOfANewPageIsNumberedOne) {
  Settings s{.publishmode = 0, .column = 2};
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
