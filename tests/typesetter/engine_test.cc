// Document structure and pagination.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"

namespace typesetter::testing {
namespace {

// n lines of 本文, each ending in a line feed.
std::u32string bodyLines(int n) { return rep(U"本文\n", n); }

// Pages are searched by id rather than indexed, because the first page need not be page 0
// (RightStartWithoutTitlePage starts at id 1). The result is nullptr when no page has the id, yet
// several tests dereference it directly and so rely on the page existing.
const Page* findPage(const Typeset& t, int id) {
  for (const Page& p : t.book.pages)
    if (p.id == id) return &p;
  return nullptr;
}

// The first paragraph's text on a page.
std::string firstText(const Typeset& t, int id) {
  const Page* p = findPage(t, id);
  if (!p || p->columns.empty() || p->columns[0].paragraphs.empty()) return "<none>";
  return toUtf8(p->columns[0].paragraphs[0].text());
}

TEST(Document, TitleChapterAndBody) {
  // A text that opens with a chapter keeps its title page on page 1 (page 0
  // only pairs the first spread and is not printed); the chapter title page
  // comes on the next left page, after the title page's blank back.
  const Typeset t = typeset(U"# 作品\n\n## 第一章\n本文\n", Settings{});
  // Adding 10, the length of "</section>", makes the slice exactly page 0's section.
  EXPECT_EQ(t.result.pages.substr(0, t.result.pages.find("</section>") + 10),
            "<section id=\"page0\" class=\"rightpage\">&nbsp;</section>");
  const Page* title = findPage(t, 1);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->cls, "leftpage tobirapage");
  EXPECT_EQ(title->foot, "");
  // "Author" comes from typeset's default author, since the title line gives none.
  EXPECT_NE(t.result.pages.find("<p class=\"h1\">作品<br><span class=\"author\">Author</span></p>"), std::string::npos);
  EXPECT_EQ(findPage(t, 2)->cls, "rightpage blankpage");
  const Page* chapter = findPage(t, 3);
  ASSERT_NE(chapter, nullptr);
  EXPECT_EQ(chapter->cls, "leftpage tobirapage");
  EXPECT_TRUE(chapter->columns.at(0).fullheight);
  EXPECT_EQ(chapter->columns[0].paragraphs.at(0).cls, "h2");
  EXPECT_EQ(chapter->foot, "3");
  EXPECT_EQ(firstText(t, 3), "第一章");
  ASSERT_EQ(t.result.index.size(), 1u);
  // Index titles begin with a space; each deeper level adds " -", as IndexEntriesOfEveryLevel
  // shows.
  EXPECT_EQ(t.result.index[0].title, " 第一章");
  EXPECT_EQ(t.result.index[0].page, 3);
  EXPECT_EQ(firstText(t, 4), "本文");
  // Even pages carry the heading after &nbsp; and odd pages carry the book title before it, as
  // pages 4 and 5 in TitlesAreEscapedAndRubyShowsItsBase show.
  EXPECT_EQ(findPage(t, 4)->head, "&nbsp;第一章");
  // Counts pages 1 to 4; page 0 is not counted.
  EXPECT_EQ(t.result.pageCount, 4);
  EXPECT_EQ(t.result.doctitle, "作品");
  // 第一章 (3) + 本文 (2) = 5: the chapter heading counts and the title 作品 does not.
  EXPECT_EQ(t.result.charCount, 5);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, TitlePageWithoutChapter) {
  const Typeset t = typeset(U"# 作品\n\n本文\n", Settings{});
  // All of pages 0 and 1. The title page has a single fullheight column, an empty foot, and an
  // <hr> after its section.
  EXPECT_EQ(t.result.pages.substr(0, t.result.pages.find("<section id=\"page2\"")),
            "<section id=\"page0\" class=\"rightpage\">&nbsp;</section>\n"
            "<section id=\"page1\" class=\"leftpage tobirapage\">\n"
            "<div class=\"sechead\" onClick=\"pagejump(-1)\">&nbsp;</div>\n"
            "<div class=\"secbody\" onClick=\"pagejump(1)\">\n"
            "<div class=\"column columnof1 fullheight\">\n"
            "<p class=\"h1\">作品<br><span class=\"author\">Author</span></p>\n"
            "</div>\n"
            "</div>\n"
            "<div class=\"secfoot\" onClick=\"pagejump(2)\"></div>\n"
            "</section>\n"
            "<hr>\n");
  EXPECT_EQ(firstText(t, 2), "本文");
  // The title page plus one page of body text.
  EXPECT_EQ(t.result.pageCount, 2);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

struct TitleCase {
  const char* name;
  std::u32string text;
  std::string doctitle, author, warnings;
};

TEST(Document, TitleLines) {
  // When no title line is found, the title and author fall back to typeset's defaults "Title" and
  // "Author". In "作[品 [著者]" the author runs from the first bracket after the first character to
  // the closing bracket at the end, leaving 作 as the title. A # line that follows a heading is not
  // taken as the title.
  const TitleCase cases[] = {
      {"no blank after the mark", U"#作品\n本文\n", "作品", "Author", ""},
      {"blanks and line feeds before the mark", U"  \n\n# 作品\n", "作品", "Author", ""},
      {"the only line, without a line feed, gives no title", U"# 作品", "Title", "Author", ""},
      {"author first", U"# [著者]  作品\n", "作品", "著者", ""},
      {"author last", U"# 作品  [著者]\n", "作品", "著者", ""},
      {"author last takes the first bracket after the first character",
       U"# 作[品 [著者]\n", "作", "品 [著者", ""},
      {"brackets without text give no author", U"# 作品[]\n", "作品[]", "Author", ""},
      {"ruby in the title shows its base", U"# {作品|さくひん} [{著|ちょ}者]\n", "作品", "著者", ""},
      {"two title lines warn", U"# 一\n# 二\n本文\n", "一",
       "Author", "[Warning!] 作品タイトル（# から始まる行）が複数あります。\n"},
      {"a line of marks alone counts as a title line", U"#\n# 二\n", "Title", "Author",
       "[Warning!] 作品タイトル（# から始まる行）が複数あります。\n"},
      {"a heading is no title line", U"## 章\n# 作品\n", "Title", "Author", ""},
  };
  for (const TitleCase& c : cases) {
    const Typeset t = typeset(c.text, Settings{});
    EXPECT_EQ(t.result.doctitle, c.doctitle) << c.name;
    EXPECT_EQ(t.result.author, c.author) << c.name;
    EXPECT_EQ(t.result.warnings, c.warnings) << c.name;
    EXPECT_EQ(t.faults, std::vector<std::string>{}) << c.name;
  }
}

TEST(Document, TwoTitleLinesAreBothDropped) {
  const Typeset t = typeset(U"# 一\n# 二\n本文\n", Settings{});
  // Both title lines leave the body, so only 本文 remains. With publishmode 0 they stay as body
  // text, the first still names the book, and no warning is given.
  ASSERT_EQ(t.paragraphs().size(), 1u);
  EXPECT_EQ(toUtf8(t.paragraphs()[0]->text()), "本文");
  const Typeset off = typeset(U"# 一\n# 二\n本文\n", Settings{.publishmode = 0});
  EXPECT_EQ(off.lines(), (std::vector<std::string>{"# 一", "# 二", "本文"}));
  EXPECT_EQ(off.result.doctitle, "一");
  EXPECT_EQ(off.result.warnings, "");
}

TEST(Document, BlankPageBeforeARightHandChapter) {
  // Page 2 full of body text, page 3 with five lines, then a chapter.
  const Typeset t = typeset(U"# 作品\n" + bodyLines(17 + 5) + U"## 章\n本文\n", Settings{});
  EXPECT_EQ(findPage(t, 3)->columns.at(0).paragraphs.size(), 5u);
  const Page* blank = findPage(t, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->cls, "rightpage blankpage");
  // The blank page is not followed by a rule.
  EXPECT_FALSE(blank->ruleAfter);
  // As in a printed book: neither running head nor page number.
  EXPECT_EQ(blank->head, "");
  EXPECT_EQ(blank->foot, "");
  // The blank page's body holds only &nbsp; and a note naming the h2, with no click handler on it.
  EXPECT_NE(t.result.pages.find("<div class=\"secbody\">\n&nbsp;<!--blankpage for h2--></div>"),
            std::string::npos);
  EXPECT_EQ(findPage(t, 5)->cls, "leftpage tobirapage");
  EXPECT_EQ(firstText(t, 5), "章");
  ASSERT_EQ(t.result.index.size(), 1u);
  EXPECT_EQ(t.result.index[0].page, 5);
  EXPECT_EQ(firstText(t, 6), "本文");
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, ChapterWithABlankPageDueWhileTheColumnHoldsOneLine) {
  // The line stands on a page of its own, in the blank page's place; the
  // chapter title page keeps its left side.
  const Typeset t = typeset(U"# 作品\n本文\n## 章\n後\n", Settings{});
  // No page anywhere carries the blankpage class, so page 2 keeps its single line as an ordinary
  // right page.
  EXPECT_EQ(firstText(t, 2), "本文");
  EXPECT_EQ(findPage(t, 2)->cls, "rightpage");
  EXPECT_EQ(findPage(t, 3)->cls, "leftpage tobirapage");
  EXPECT_EQ(firstText(t, 3), "章");
  EXPECT_EQ(t.result.index.at(0).page, 3);
  EXPECT_EQ(firstText(t, 4), "後");
  EXPECT_EQ(t.result.pages.find("blankpage"), std::string::npos);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, ChapterShareItsTitlePageWithALineWhenNoBlankPageIsDue) {
  // The 17 lines fill page 2, so 前 starts page 3, a left page, and the chapter heading can follow
  // it there.
  const Typeset t = typeset(U"# 作品\n" + bodyLines(17) + U"前\n## 章\n後\n", Settings{});
  const Page* chapter = findPage(t, 3);
  ASSERT_NE(chapter, nullptr);
  EXPECT_EQ(chapter->cls, "leftpage tobirapage");
  ASSERT_EQ(chapter->columns.at(0).paragraphs.size(), 2u);
  EXPECT_EQ(toUtf8(chapter->columns[0].paragraphs[0].text()), "前");
  EXPECT_EQ(toUtf8(chapter->columns[0].paragraphs[1].text()), "章");
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, SectionBreaks) {
  // An h3 after a paragraph of two lines starts a new page.
  const Typeset a = typeset(U"# 作品\n" + rep(U"漢", 43) + U"\n### 節\n本文\n", Settings{});
  EXPECT_EQ(firstText(a, 3), "節");
  EXPECT_EQ(findPage(a, 3)->columns[0].paragraphs[0].dscr, "1行目 / 1文字");
  // An h3 directly after a chapter's title page: no break, first line of the next page.
  const Typeset b = typeset(U"# 作品\n## 章\n### 節\n本文\n", Settings{});
  EXPECT_EQ(firstText(b, 4), "節");
  // A one-line section heading at the top of a fresh page keeps the item heading after it.
  const Typeset c = typeset(U"# 作品\n## 章\n### 節\n#### 項\n本文\n", Settings{});
  // Page 4 holds 節, 項 and 本文, in that order.
  ASSERT_EQ(findPage(c, 4)->columns.at(0).paragraphs.size(), 3u);
  EXPECT_EQ(toUtf8(findPage(c, 4)->columns[0].paragraphs[1].text()), "項");
  for (const Typeset* t : {&a, &b, &c}) EXPECT_EQ(t->faults, std::vector<std::string>{});
}

TEST(Document, ItemStartsTheSecondColumn) {
  Settings s;
  s.column = 2;
  // Two columns per page. The h4 starts the second column instead of following the two body lines
  // in the first.
  const Typeset t = typeset(U"# 作品\n本文\n本文\n#### 項\n本文\n", s);
  const Page* page = findPage(t, 2);
  ASSERT_EQ(page->columns.size(), 2u);
  EXPECT_EQ(toUtf8(page->columns[1].paragraphs.at(0).text()), "項");
  EXPECT_EQ(page->columns[1].paragraphs[0].cls, "h4");
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, OutsidePublishModeHeadingsAreBodyText) {
  // In publishmode 0 there is no index and no page 0.
  const Typeset t = typeset(U"## 章\n本文\n", Settings{.publishmode = 0});
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"## 章", "本文"}));
  EXPECT_TRUE(t.result.index.empty());
  EXPECT_EQ(t.result.pages.find("page0"), std::string::npos);
}

TEST(Document, EmptyLines) {
  // The title line, the blank line after it and the trailing blank lines are dropped. The two
  // blank lines between the paragraphs stay as one paragraph of two empty lines, numbered 2 to 3.
  // Blank lines after a chapter heading are dropped as well.
  const Typeset t = typeset(U"# 作品\n\n本文\n\n\n本文\n\n\n", Settings{});
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"本文", "", "", "本文"}));
  EXPECT_EQ(t.paragraphs()[1]->dscr, "2〜3行目(計2行) / 0文字");
  const Typeset h = typeset(U"# 作品\n## 章\n\n\n本文\n", Settings{});
  EXPECT_EQ(h.lines(), (std::vector<std::string>{"章", "本文"}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
  EXPECT_EQ(h.faults, std::vector<std::string>{});
}

TEST(Document, IndexEntriesOfEveryLevel) {
  // The chapter opens on page 3, its title page. Every deeper heading follows on page 4, and each
  // adds one " -" to its index title.
  const Typeset t = typeset(U"# 作品\n## 章\n### 節\n#### 項\n##### 目\n###### ＊\n本文\n", Settings{});
  std::vector<std::pair<std::string, int>> index;
  for (const IndexEntry& e : t.result.index) index.emplace_back(e.title, e.page);
  EXPECT_EQ(index, (std::vector<std::pair<std::string, int>>{
                       {" 章", 3}, {" - 節", 4}, {" - - 項", 4}, {" - - - 目", 4},
                       {" - - - - ＊", 4}}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, HeadingLevels) {
  // "##" alone is level 1 with the text "#"; "#" alone is body text; seven
  // marks are level 6 with a text that begins with "#".
  const Typeset t = typeset(U"本文\n##\n#\n####### 七\n", Settings{});
  // The heading "##" reads as "#", the lone "#" stays body text and gives no line, and the third
  // line is the h6 "# 七".
  EXPECT_EQ(t.lines(), (std::vector<std::string>{"本文", "#", "# 七"}));
  EXPECT_EQ(t.paragraphs()[2]->cls, "h6");
}

TEST(Document, TitlesAreEscapedAndRubyShowsItsBase) {
  // The title and author are stored unescaped in the result and the index, but escaped on the
  // title page and in running heads. On the title page each space in the title becomes <br>. The
  // 17 body lines move the h3 onto a later page, and it becomes the second index entry.
  const Typeset t = typeset(U"# A&B <x> \"q\" [著<者>]\n## {東京|とうきょう}\n本文\n" +
                                bodyLines(17) + U"### <節&>\n",
                            Settings{});
  EXPECT_EQ(t.result.index.at(1).title, " - <節&>");
  EXPECT_EQ(t.result.doctitle, "A&B <x> \"q\"");
  EXPECT_EQ(t.result.author, "著<者>");
  EXPECT_NE(t.result.pages.find("<p class=\"h1\">A&amp;B<br>&lt;x&gt;<br>&quot;q&quot;<br><span "
                                "class=\"author\">著&lt;者&gt;</span></p>"),
            std::string::npos);
  EXPECT_EQ(t.result.index.at(0).title, " 東京");
  EXPECT_EQ(findPage(t, 4)->head, "&nbsp;東京");
  EXPECT_EQ(findPage(t, 5)->head, "A&amp;B &lt;x&gt; &quot;q&quot;&nbsp;");
  // In the heading itself, ruby keeps its reading inside <rt>, while the index and the running
  // head show only the base.
  EXPECT_NE(findPage(t, 3)->columns[0].paragraphs[0].content.find("\">東京<rt>とうきょう</rt></ruby>"),
            std::string::npos);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

TEST(Document, RunningHeadShowsSectionsInABookWithoutChapters) {
  // Without a chapter, the section's title fills the running head. With a chapter, page 4 still
  // shows the chapter after the section has begun.
  const Typeset t = typeset(U"# 作品\n### 節\n" + bodyLines(20), Settings{});
  EXPECT_EQ(findPage(t, 2)->head, "&nbsp;節");
  const Typeset c = typeset(U"# 作品\n## 章\n### 節\n" + bodyLines(40), Settings{});
  EXPECT_EQ(findPage(c, 4)->head, "&nbsp;章");
}

TEST(Document, LongTitlesAndHeadingsAreShortenedInRunningHeadsAndTheIndex) {
  // Repeated on every page in full, a long title line would make a preview
  // many times the size of its manuscript.
  const std::u32string title = rep(U"題", 100), heading = rep(U"節", 100);
  const Typeset t = typeset(U"# " + title + U"\n### " + heading + U"\n" + bodyLines(40), Settings{});
  // Running heads and index titles keep 41 characters and then an ellipsis.
  const std::string head = rep8("題", 41) + "…";
  EXPECT_EQ(findPage(t, 3)->head, head + "&nbsp;");
  EXPECT_EQ(findPage(t, 2)->head, "&nbsp;" + rep8("節", 41) + "…");
  ASSERT_EQ(t.result.index.size(), 1u);
  EXPECT_EQ(t.result.index[0].title, " - " + rep8("節", 41) + "…");
  // The title page and the heading itself are set whole.
  EXPECT_EQ(t.result.doctitle, toUtf8(title));
  EXPECT_EQ(firstText(t, 2), toUtf8(heading));
  // checkIndex finds the index consistent with the book.
  EXPECT_EQ(checkIndex(t.book, t.result.index), std::vector<std::string>{});
}

TEST(Document, RightStartWithoutTitlePage) {
  // With bodySettings' publishmode 0 and a right-hand start, the book begins at page 1, a right
  // page with no rule after it.
  const Typeset t = typeset(U"本文\n", Settings{.startpageisleft = 0});
  EXPECT_EQ(t.book.pages.at(0).id, 1);
  EXPECT_EQ(t.book.pages[0].cls, "rightpage");
  EXPECT_FALSE(t.book.pages[0].ruleAfter);
}

TEST(Document, TotalCountAddsEveryFragment) {
  // 42 × 17 = 714 characters fill page 1, and the other 10 of that paragraph spill onto page 2.
  // The count covers every fragment: 714 + 10 + 5 = 729.
  const Typeset t = typeset(rep(U"漢", 42 * 17 + 10) + U"\n" + rep(U"字", 5) + U"\n");
  EXPECT_EQ(t.result.charCount, 42 * 17 + 15);
  EXPECT_EQ(t.result.pageCount, 2);
}

}  // namespace
}  // namespace typesetter::testing
