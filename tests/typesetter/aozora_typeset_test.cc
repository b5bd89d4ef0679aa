// Aozora manuscripts as the run sets them: each kind of annotation, as the
// pages show it, and what cannot be carried out.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"
#include "typesetter/aozora.h"
#include "typesetter/manuscript.h"
#include "typesetter/settings.h"

namespace typesetter::testing {
namespace {

struct AozoraTypeset {
  Typeset t;
  AozoraBook aozora;
};

AozoraTypeset setAozora(std::u32string_view manuscript, Settings settings = bodySettings()) {
  AozoraTypeset a{{Layout(std::move(settings)), {}, {}, {}}, {}};
  a.aozora = readAozora(manuscript, a.t.layout.settings);
  a.t.result = typesetBook(a.t.layout, a.aozora.document, U"Title", U"Author");
  a.t.book = readBook(a.t.result.pages, a.t.layout.settings.endofpara);
  a.t.faults = checkBook(a.t.book, a.t.layout, setTextOf(a.aozora.document, a.t.layout.settings), true, false,
                         /*plainLines=*/true);
  return a;
}

// Each line as a reader sees it: "(n)" for n positions of blank room, then
// its text; units of 縦中横 and small characters in brackets.
std::vector<std::string> shownLines(const Typeset& t) {
  std::vector<std::string> out;
  for (const Paragraph* p : t.paragraphs())
    for (const Line& l : p->lines) {
      std::string s = l.blank > 0 ? "(" + formatNumber(l.blank) + ")" : "";
      for (const Token& k : l.tokens) s += k.unitWidth >= 0 ? "[" + toUtf8(k.text) + "]" : toUtf8(k.text);
      out.push_back(s);
    }
  return out;
}

std::string leftOut(const AozoraBook& book) {
  std::string out;
  for (const LeftOutNote& n : book.leftOut) out += std::to_string(n.line) + ":" + toUtf8(n.annotation) + " ";
  return out;
}

struct ShownCase {
  const char* name;
  std::u32string manuscript;
  std::vector<std::string> lines;
  const char* leftOut = "";
};

TEST(AozoraTypeset, EachAnnotationAsThePagesShowIt) {
  const std::u32string a42 = rep(U"あ", 42), a10 = rep(U"あ", 10);
  const ShownCase cases[] = {
      {"an indent for one line, on its wrapped lines too", U"［＃３字下げ］" + a42,
       {"(3)" + rep8("あ", 39), "(3)あああ"}},
      {"an indent block, ended", U"［＃ここから２字下げ］\nい\nう\n［＃ここで字下げ終わり］\nえ", {"(2)い", "(2)う", "え"}},
      {"first line at the head, wrapped lines lower", U"［＃ここから改行天付き、折り返して３字下げ］\n" + a42 + U"ああ",
       {rep8("あ", 42), "(3)ああ"}},
      {"first and wrapped lines indented apart", U"［＃ここから１字下げ、折り返して２字下げ］\n" + a42,
       {"(1)" + rep8("あ", 41), "(2)あ"}},
      {"at the foot", U"［＃地付き］署名", {"(40)署名"}},
      {"two positions above the foot", U"［＃地から２字上げ］署名", {"(38)署名"}},
      // (The room stands between 本文 and 署名; the lines here show it first.)
      {"the rest of a line at the foot", U"本文［＃地付き］署名", {"(38)本文署名"}},
      {"a shorter line", U"［＃ここから１０字詰め］\n" + a10 + U"いい\n［＃ここで字詰め終わり］\n" + a42,
       {rep8("あ", 10), "いい", rep8("あ", 42)}},
      {"dots of a kind keep their mark", U"あい［＃「い」に丸傍点］", {"あい"}},
      {"縦中横 is one unit", U"１２［＃「１２」は縦中横］月", {"[１２]月"}},
      {"small characters are a unit of half their width", U"Ｔ１［＃「１」は下付き小文字］", {"Ｔ[１]"}},
      {"a side line goes with its characters", U"線［＃「線」に傍線］だ", {"線だ"}},
      {"a gaiji is its character", U"※［＃「魚＋生」、第3水準1-94-39］", {"\u9B8F"}},
      {"a gaiji with nothing to go on is the geta mark", U"※［＃「口＋亡」、第4水準2-2-1］", {"〓"},
       "1:※［＃「口＋亡」、第4水準2-2-1］ "},
      {"editorial notes show nothing", U"私に［＃「私に」は底本では「私は」］［＃ママ］［＃］", {"私に"}},
      {"an unknown annotation is left out", U"あ［＃挿絵入る］い", {"あい"}, "1:［＃挿絵入る］ "},
      {"a target not in the line", U"あ［＃「い」に傍点］", {"あ"}, "1:［＃「い」に傍点］ "},
      {"an annotation not closed on its line is text", U"あ［＃傍点", {"あ［＃傍点"}},
      {"a range never ended on its line", U"［＃傍点］あ\nい［＃傍点終わり］", {"あ", "い"},
       "1:［＃傍点］ 2:［＃傍点終わり］ "},
      {"a block within a block of its kind takes over; the second end ends nothing",
       U"［＃ここから２字下げ］\n［＃ここから４字下げ］\nい\n［＃ここで字下げ終わり］\nう\n［＃ここで字下げ終わり］",
       {"(4)い", "う"}, "6:［＃ここで字下げ終わり］ "},
      {"an indent larger than the line leaves a quarter of it", U"［＃５０字下げ］あい", {"(31)あい"}},
  };
  for (const ShownCase& c : cases) {
    const AozoraTypeset a = setAozora(c.manuscript);
    EXPECT_EQ(shownLines(a.t), c.lines) << c.name;
    EXPECT_EQ(leftOut(a.aozora), c.leftOut) << c.name;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << c.name;
  }
}

// An indent takes at most three quarters of the line (whole positions): the
// rest is the text's, however large the indent asked for, so that a
// 999字下げ does not set a character a line.
TEST(AozoraTypeset, IndentsAreCappedAtThreeQuartersOfTheLine) {
  const std::u32string a41 = rep(U"あ", 41);
  const std::string a11 = rep8("あ", 11);
  struct CapCase {
    const char* name;
    std::u32string manuscript;
    std::vector<std::string> lines;
    Settings settings = bodySettings();
  };
  const CapCase cases[] = {
      {"a block of 999字下げ", U"［＃ここから９９９字下げ］\n" + a41, {"(31)" + a11, "(31)" + a11, "(31)" + a11, "(31)" + rep8("あ", 8)}},
      {"an indent of the line's length", U"［＃４２字下げ］" + a41, {"(31)" + a11, "(31)" + a11, "(31)" + a11, "(31)" + rep8("あ", 8)}},
      {"the largest indent that is not cut", U"［＃３１字下げ］あい", {"(31)あい"}},
      {"the wrapped lines' indent too", U"［＃ここから改行天付き、折り返して９９９字下げ］\n" + a41 + U"ああ",
       {rep8("あ", 42), "(31)あ"}},
      {"the wrapped lines' indent of a longer paragraph", U"［＃ここから改行天付き、折り返して９９９字下げ］\n" + a41 + a41,
       {rep8("あ", 42), "(31)" + a11, "(31)" + a11, "(31)" + a11, "(31)" + rep8("あ", 7)}},
      {"a narrow line keeps two positions of six", U"［＃ここから９９９字下げ］\nあいうえ", {"(4)あい", "(4)うえ"},
       Settings{.publishmode = 0, .cpl = 6, .lpp = 4}},
      {"a line of two keeps one", U"［＃９字下げ］あい", {"(1)あ", "(1)い"}, Settings{.publishmode = 0, .cpl = 2, .lpp = 4}},
  };
  for (const CapCase& c : cases) {
    const AozoraTypeset a = setAozora(c.manuscript, c.settings);
    EXPECT_EQ(shownLines(a.t), c.lines) << c.name;
  }
}

// Each line with its justified box: "(n)" for blank room, then "<w:" the
// box's length and what it holds ">", then what hangs after it.
std::vector<std::string> boxedLines(const Typeset& t) {
  std::vector<std::string> out;
  const double classLength = t.layout.lineCapacity("");
  for (const Paragraph* p : t.paragraphs())
    for (const Line& l : p->lines) {
      std::string s = l.blank > 0 ? "(" + formatNumber(l.blank) + ")" : "";
      if (l.boxed) s += "<" + formatNumber(l.boxLength > 0 ? l.boxLength : classLength) + ":";
      for (size_t k = 0; k < l.tokens.size(); ++k) {
        if (l.boxed && k == l.inBox) s += ">";
        const Token& token = l.tokens[k];
        s += token.unitWidth >= 0 ? "[" + toUtf8(token.text) + "]" : toUtf8(token.text);
      }
      if (l.boxed && l.inBox == l.tokens.size()) s += ">";
      out.push_back(s);
    }
  return out;
}

// An indented line's blank head stands before its box, which holds the line's
// own text and is as much shorter: the line still ends flush at the foot.
TEST(AozoraTypeset, IndentedLinesHaveTheirOwnShorterBox) {
  const std::u32string a38 = rep(U"あ", 38), a39 = rep(U"あ", 39), a42 = rep(U"あ", 42);
  const ShownCase cases[] = {
      {"an indent for one line", U"［＃３字下げ］" + a42, {"(3)<39:" + rep8("あ", 39) + ">", "(3)あああ"}},
      {"a hanging mark after the shorter box", U"［＃３字下げ］" + a39 + U"。い",
       {"(3)<39:" + rep8("あ", 39) + ">。", "(3)い"}},
      {"first line at the head, wrapped lines lower", U"［＃ここから改行天付き、折り返して３字下げ］\n" + a42 + U"ああ",
       {"<42:" + rep8("あ", 42) + ">", "(3)ああ"}},
      {"first and wrapped lines indented apart",
       U"［＃ここから１字下げ、折り返して２字下げ］\n" + a42 + rep(U"い", 40),
       {"(1)<41:" + rep8("あ", 41) + ">", "(2)<40:あ" + rep8("い", 39) + ">", "(2)い"}},
      {"a shorter line", U"［＃ここから１０字詰め］\n" + rep(U"あ", 10) + U"いい", {"<10:" + rep8("あ", 10) + ">", "いい"}},
      {"a side line parted by the line end", U"［＃２字下げ］" + a39 + U"線だ［＃「線だ」に傍線］",
       {"(2)<40:" + rep8("あ", 39) + "線>", "(2)だ"}},
      {"a unit of 縦中横 inside the box", U"［＃２字下げ］" + a38 + U"１２［＃「１２」は縦中横］ああ",
       {"(2)<40:" + rep8("あ", 38) + "[１２]あ>", "(2)あ"}},
      {"the last line at the foot, the others flush", U"［＃地付き］" + a42 + U"署名",
       {"<42:" + rep8("あ", 42) + ">", "(40)署名"}},
  };
  for (const ShownCase& c : cases) {
    const AozoraTypeset a = setAozora(c.manuscript);
    EXPECT_EQ(boxedLines(a.t), c.lines) << c.name;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << c.name;
  }
}

// A side line covers every kind of run within its range, as each character.
TEST(AozoraTypeset, SideLinesReachLatinRunsAndRubyBases) {
  const struct {
    std::u32string manuscript;
    const char* markup;
  } cases[] = {
      {U"ABCの字［＃「ABCの字」に傍線］",
       R"(<span class="sideline"><span class="latin">ABC</span></span><span class="sideline">の字</span>)"},
      // One span for a row of characters; a squeezed mark in one of its own,
      // inside its wrapper.
      {U"「あい。」と［＃「あい。」と」に傍線］",
       R"(<span class="sideline">あい</span><span class="sqe"><span class="sideline">。</span></span><span class="sideline">」と</span>)"},
      {U"数は12だ［＃「12だ」に波線］",
       R"(<span class="sidewavy"><span class="latin tcy">12</span></span><span class="sidewavy">だ</span>)"},
      {U"あABい［＃「い」に傍線］", R"(<span class="latin">AB</span><span class="sideline">い</span>)"},
      {U"｜猫《ねこ》だ［＃「猫だ」に傍線］", R"(<ruby><span class="sideline">猫</span><rt>ねこ</rt></ruby>)"},
  };
  for (const auto& c : cases) {
    const AozoraTypeset a = setAozora(c.manuscript);
    EXPECT_NE(a.t.result.pages.find(c.markup), std::string::npos) << toUtf8(c.manuscript) << "\n" << a.t.result.pages;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << toUtf8(c.manuscript);
  }
}

TEST(AozoraTypeset, CountsAndLineDescriptionsCountWhatIsShown) {
  const AozoraTypeset a = setAozora(U"［＃３字下げ］あ※［＃「魚＋生」、第3水準1-94-39］い［＃「い」に傍点］１２［＃「１２」は縦中横］");
  ASSERT_EQ(a.t.paragraphs().size(), 1u);
  EXPECT_EQ(a.t.paragraphs()[0]->chars, 5);  // あ, the gaiji, い, 1 and 2
  EXPECT_EQ(a.t.result.charCount, 5);
  EXPECT_EQ(a.t.paragraphs()[0]->dscr, "1行目 / 5文字");
  const Paragraph& p = *a.t.paragraphs()[0];
  EXPECT_NE(p.content.find("<rt>﹅</rt>"), std::string::npos);
}

TEST(AozoraTypeset, DotsOfEachKindDrawTheirMark) {
  const struct {
    std::u32string kind;
    const char* mark;
  } cases[] = {{U"傍点", "﹅"}, {U"白ゴマ傍点", "﹆"}, {U"丸傍点", "●"}, {U"白丸傍点", "○"}, {U"黒三角傍点", "▲"},
               {U"白三角傍点", "△"}, {U"二重丸傍点", "◎"}, {U"蛇の目傍点", "◉"}, {U"ばつ傍点", "×"}};
  for (const auto& c : cases) {
    const AozoraTypeset a = setAozora(U"あ［＃「あ」に" + c.kind + U"］");
    ASSERT_EQ(a.t.paragraphs().size(), 1u);
    EXPECT_EQ(a.t.paragraphs()[0]->content, std::string("<ruby>あ<rt>") + c.mark + "</rt></ruby>") << c.mark;
  }
}

struct BreakCase {
  const char* name;
  std::u32string manuscript;
  Settings settings;
  std::vector<std::string> firstOfEachPage;  // the first line of every page, "" for a blank page
};

TEST(AozoraTypeset, PageBreaksOfEachKind) {
  const Settings spread{};  // spread mode, the title page on the left
  const BreakCase cases[] = {
      {"改ページ", U"あ\n［＃改ページ］\nい", bodySettings(), {"あ", "い"}},
      {"改頁, empty lines after it skipped", U"あ\n［＃改頁］\n\n\nい", bodySettings(), {"あ", "い"}},
      {"改ページ at the top of a page makes no empty page", U"［＃改ページ］\nあ", bodySettings(), {"あ"}},
      {"改段 in one column", U"あ\n［＃改段］\nい", bodySettings(), {"あ", "い"}},
      // Page 1 is the title page, a left page; page 2 a right one.
      {"改丁 after a right page: the next page is a left one", U"# 題\nあ\n［＃改丁］\nい", spread, {"", "あ", "い"}},
      {"改丁 after a left page: a blank right page first", U"# 題\nあ\n［＃改ページ］\nい\n［＃改丁］\nう", spread,
       {"", "あ", "い", "", "う"}},
      {"改見開き after a right page: a blank left page first", U"# 題\nあ\n［＃改見開き］\nう", spread,
       {"", "あ", "", "う"}},
      {"改見開き after a left page: the next page is a right one", U"# 題\nあ\n［＃改ページ］\nい\n［＃改見開き］\nう",
       spread, {"", "あ", "い", "う"}},
  };
  for (const BreakCase& c : cases) {
    const AozoraTypeset a = setAozora(c.manuscript, c.settings);
    std::vector<std::string> firsts;
    for (const Page& page : a.t.book.pages) {
      if (page.id == 0) continue;
      const bool empty = page.columns.empty() || page.columns[0].paragraphs.empty();
      firsts.push_back(empty ? "" : toUtf8(page.columns[0].paragraphs[0].text()));
    }
    EXPECT_EQ(firsts, c.firstOfEachPage) << c.name;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << c.name;
  }
  // 改段 with two columns: the next column of the same page.
  Settings two = bodySettings();
  two.column = 2;
  const AozoraTypeset a = setAozora(U"あ\n［＃改段］\nい", two);
  ASSERT_EQ(a.t.book.pages.size(), 1u);
  ASSERT_EQ(a.t.book.pages[0].columns.size(), 2u);
  EXPECT_EQ(toUtf8(a.t.book.pages[0].columns[1].paragraphs.at(0).text()), "い");
}

TEST(AozoraTypeset, HeadingsReachTheIndexAndRunningHeadsWithoutMarks) {
  const AozoraTypeset a = setAozora(
      U"第１２［＃「１２」は縦中横］章［＃「第１２章」は大見出し］\n［＃ここから２字下げ］\nあ\n"
      U"［＃３字下げ］一［＃「一」は中見出し］\nい",
      Settings{});
  ASSERT_EQ(a.t.result.index.size(), 2u);
  EXPECT_EQ(a.t.result.index[0].title, " 第１２章");
  EXPECT_EQ(a.t.result.index[1].title, " - 一");
  // The block never ended ends at the heading.
  EXPECT_EQ(shownLines(a.t), (std::vector<std::string>{"第[１２]章", "(2)あ", "(2)一", "い"}));
  bool headSeen = false;
  for (const Page& p : a.t.book.pages) headSeen = headSeen || p.head == "&nbsp;第１２章";
  EXPECT_TRUE(headSeen);
  EXPECT_EQ(a.t.faults, std::vector<std::string>{});
}

// An annotation's section and item headings run on in the text, in a block
// of 3 and 2 lines (the manuscript's empty lines around them are not set),
// and are kept with two lines after the block: a heading with less room
// left in the column begins the next page.
TEST(AozoraTypeset, RunOnHeadingsTakeABlockOfLinesAndKeepTwoLinesAfterIt) {
  struct Case {
    const char* name;
    int linesBefore;
    int page;
    std::string heading, block, dscr;
    int itemFrom;  // the item heading's first line (after 二行目, no empty line)
  };
  const Case cases[] = {
      {"section heading after a line", 1, 2, "一", "lines3of1", "2〜4行目(計3行) / 1文字", 6},
      // The item heading after it has no room for two lines: the next page.
      {"section heading with room for two lines", 12, 2, "一", "lines3of1", "13〜15行目(計3行) / 1文字", 1},
      {"section heading without room for two lines", 13, 3, "一", "lines3of1", "1〜3行目(計3行) / 1文字", 5},
  };
  for (const Case& c : cases) {
    const AozoraTypeset a = setAozora(rep(U"本文\n", c.linesBefore) + U"\n［＃５字下げ］一［＃「一」は中見出し］\n\n" +
                                          U"二行目\n［＃３字下げ］甲［＃「甲」は小見出し］\n三行目\n四行目\n",
                                      Settings{});
    const Paragraph* heading = nullptr;
    const Paragraph* item = nullptr;
    for (const Paragraph* p : a.t.book.paragraphs()) {
      if (p->cls == "h3") heading = p;
      if (p->cls == "h4") item = p;
    }
    ASSERT_NE(heading, nullptr) << c.name;
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(heading->page, c.page) << c.name;
    EXPECT_EQ(heading->block, c.block) << c.name;
    EXPECT_EQ(heading->dscr, c.dscr) << c.name;
    EXPECT_EQ(item->block, "lines2of1") << c.name;
    EXPECT_EQ(item->to - item->from, 1) << c.name;
    EXPECT_EQ(item->from, c.itemFrom) << c.name;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << c.name;
  }
}

// A heading block that falls at the head of a page, after a page the text
// filled, keeps its lines there: the block begins the page (no empty line of
// the manuscript before it), the heading centred in it, the text after it.
TEST(AozoraTypeset, RunOnHeadingBlockAtTheHeadOfAPage) {
  struct Case {
    const char* name;
    std::u32string note;
    std::string cls, block, dscr;
  };
  const Case cases[] = {
      {"section heading", U"［＃５字下げ］一［＃「一」は中見出し］", "h3", "lines3of1", "1〜3行目(計3行) / 1文字"},
      {"item heading", U"［＃３字下げ］一［＃「一」は小見出し］", "h4", "lines2of1", "1〜2行目(計2行) / 1文字"},
  };
  for (const Case& c : cases) {
    const AozoraTypeset a = setAozora(rep(U"本文\n", 17) + U"\n" + c.note + U"\n\n二行目\n三行目\n", Settings{});
    // Page 1 is the title page; the text fills page 2.
    const Page* head = nullptr;
    for (const Page& p : a.t.book.pages)
      if (p.id == 3) head = &p;
    ASSERT_NE(head, nullptr) << c.name;
    ASSERT_EQ(head->columns.size(), 1u) << c.name;
    const std::vector<Paragraph>& ps = head->columns[0].paragraphs;
    ASSERT_EQ(ps.size(), 3u) << c.name;
    EXPECT_EQ(ps[0].cls, c.cls) << c.name;
    EXPECT_EQ(ps[0].block, c.block) << c.name;
    EXPECT_EQ(ps[0].dscr, c.dscr) << c.name;
    EXPECT_EQ(toUtf8(ps[0].text()), "一") << c.name;
    EXPECT_EQ(toUtf8(ps[1].text()), "二行目") << c.name;
    EXPECT_EQ(ps[1].from, ps[0].to + 1) << c.name;
    EXPECT_EQ(toUtf8(ps[2].text()), "三行目") << c.name;
    EXPECT_EQ(a.t.faults, std::vector<std::string>{}) << c.name;
  }
}

TEST(AozoraTypeset, HeaderToTitlePageAndColophonToAPageOfItsOwn) {
  const AozoraTypeset a = setAozora(
      U"題名\n著者名\n-------------------------------------------------------\n【テキスト中に現れる記号について】\n"
      U"-------------------------------------------------------\n本文\n\n底本：どこかの本\n入力：誰か\n",
      Settings{});
  EXPECT_EQ(a.t.result.doctitle, "題名");
  EXPECT_EQ(a.t.result.author, "著者名");
  EXPECT_NE(a.t.result.pages.find("<p class=\"h1\">題名<br><span class=\"author\">著者名</span></p>"),
            std::string::npos);
  const Page& last = a.t.book.pages.back();
  ASSERT_EQ(last.columns.size(), 1u);
  ASSERT_EQ(last.columns[0].paragraphs.size(), 2u);
  EXPECT_EQ(toUtf8(last.columns[0].paragraphs[0].text()), "底本：どこかの本");
  EXPECT_EQ(last.columns[0].paragraphs[0].cls, "");
  EXPECT_EQ(toUtf8(a.t.book.pages[a.t.book.pages.size() - 2].columns.at(0).paragraphs.at(0).text()), "本文");
  EXPECT_EQ(a.t.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace typesetter::testing
