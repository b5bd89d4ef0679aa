// Line filling, the ruby state machine and the kinsoku rules, with the cases
// the rules leave open, and the line end inside a ruby group.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"

namespace typesetter::testing {
namespace {

// K and k(n) build the input in UTF-32, and k8(n) builds the same run of 漢 in UTF-8, the form
// lines() is compared in; k(43) is expected back as {k8(42), k8(1)} because a body line holds 42
// positions.
const std::u32string K = U"漢";
std::u32string k(int n) { return rep(K, n); }
std::string k8(int n) { return rep8("漢", n); }

// One paragraph of input and the book it must typeset to; markup and absent default to empty, so
// most cases check only the line texts.
struct LineCase {
  const char* name;
  std::u32string text;
  std::vector<std::string> lines;  // every line of the book, in order
  std::vector<std::string> markup = {};  // pieces the pages must contain
  std::vector<std::string> absent = {};  // pieces they must not contain
};

// gtest calls this to name a failing parameter, so a failure shows the case's name rather than its
// raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineFilling : public ::testing::TestWithParam<LineCase> {};

// Each case of the three tables below runs through here: the line texts must match exactly, each
// markup piece must occur somewhere in the rendered pages, no absent piece may occur, and no fault
// may be reported.
TEST_P(LineFilling, BreaksLinesAsTheRulesSay) {
  const LineCase& c = GetParam();
  const Typeset t = typeset(c.text);
  EXPECT_EQ(t.lines(), c.lines);
  for (const std::string& piece : c.markup)
    EXPECT_NE(t.result.pages.find(piece), std::string::npos) << piece;
  for (const std::string& piece : c.absent)
    EXPECT_EQ(t.result.pages.find(piece), std::string::npos) << piece;
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

// Worked for the second hanging case: with k(42) + "。。あ" the first 。 may hang past position 42,
// but the second would then begin the next line, so both stops and the 漢 before them move down
// together and the first line keeps 41.
const LineCase kLineCases[] = {
    {"a character that does not fit begins the next line", k(43), {k8(42), k8(1)}},
    {"a full line takes exactly the capacity", k(42), {k8(42)}},
    {"a hanging character hangs", k(42) + U"。あ", {k8(42) + "。", "あ"}},
    {"only one character hangs; a second goes along with the unit", k(42) + U"。。あ",
     {k8(41), "漢。。あ"}},
    {"line-end rule: an opening bracket that fills the line moves", k(41) + U"「あ",
     {k8(41), "「あ"}},
    {"line-end rule takes the brackets before it along", k(40) + U"「「『あ",
     {k8(40), "「「『あ"}},
    // The full stop hangs beyond the paragraph's last line, which holds 42
    // positions with four halves squeezed.
    {"squeezing holds closing marks before a full stop that hangs on the last line",
     k(36) + U"『漢』漢〔漢〕）。", {k8(36) + "『漢』漢〔漢〕）。"},
     {"<span class=\"sqe\">』</span>漢<span class=\"sqs\">〔</span>漢<span class=\"sqe\">〕</span><span class=\"sqe\">）</span>。"}},
    {"pushing in squeezes the quarters around a middle dot", U"a" + k(39) + U"・漢漢",
     {"a" + k8(39) + "・漢漢"}, {"<span class=\"sqm\">・</span>"}},
    {"pushing in squeezes an opening bracket rather than moving it", k(40) + U"「「あ",
     {k8(40) + "「「あ"}, {"<span class=\"sqs\">「</span><span class=\"sqs\">「</span>"}},
    {"carry-over rule: a closing bracket takes the character before it",
     k(41) + U"ね」" + k(40) + K, {k8(41), "ね」" + k8(40), k8(1)}},
    {"carry-over rule: the unit ends with the hanging comma", k(41) + U"、っ" + k(39) + K,
     {k8(40), "漢、っ" + k8(39), k8(1)}},
    {"carry-over rule: an opening bracket before the unit goes along",
     k(40) + U"「ねぇ" + k(39), {k8(40), "「ねぇ" + k8(39)}},
    {"squeezing the brackets' space makes room for a closing bracket instead",
     k(40) + U"「ね」" + k(39), {k8(40) + "「ね」", k8(39)}},
    {"carry-over with no unit takes the ordinary line end", rep(U"ー", 45),
     {rep8("ー", 42), rep8("ー", 3)}},
    {"a unit that begins its line stays", U"あ" + rep(U"ー", 44),
     {"あ" + rep8("ー", 41), rep8("ー", 3)}},
    {"ruby group whose second base character does not fit moves whole (two positions over)",
     k(41) + U"{東京|とうけい}" + k(40) + K, {k8(41), "東京" + k8(40), k8(1)},
     {"</span><br>\n<span class=\"ln\"><ruby>東京<rt>とうけい</rt></ruby>"}},
    {"ruby group ending a full line moves with the closing bracket after it",
     k(40) + U"{東京|とうけい}」" + k(39) + K, {k8(40), "東京」" + k8(39), k8(1)},
     {"</span><br>\n<span class=\"ln\"><ruby>東京"}},
    {"a ruby group takes an opening bracket before it along",
     k(40) + U"「{東京|とうけい}」", {k8(40), "「東京」"}},
    {"a ruby base longer than a line breaks before the character that does not fit",
     U"{" + k(50) + U"|よみ}", {k8(42), k8(8)}},
    {"a ruby base beginning with a no-start character takes its unit along",
     k(41) + U"{ーー|x}", {k8(40), "漢ーー"}},
    {"a long reading takes its width on the line", U"{東|" + rep(U"ひ", 60) + U"}" + k(41),
     {"東" + k8(12), k8(29)}},
    {"a brace group without a base is text as written: no reading stands alone", k(41) + U"ね{|x}」",
     {k8(41) + "ね", "{|x}」"}},
    {"an unclosed brace is an ordinary character", U"漢{漢|かん", {"漢{漢|かん"}},
    {"a brace without its pipe is an ordinary character", U"{漢}", {"{漢}"}},
    {"pipe and closing brace are ordinary in body text", U"a|b}c", {"a|b}c"}},
    {"braces are ordinary in a base, brace and pipe in ruby text", U"{a{b}|c{d|e}",
     {"a{b}"}, {"<ruby><span class=\"latin\">a</span>{<span class=\"latin\">b</span>}<rt>c{d|e</rt></ruby>"}},
    {"latin letters count half", rep(U"a", 80) + k(2) + K,
     {rep8("a", 80) + k8(2), k8(1)}},
};

// All three tables use the same fixture; the first argument only prefixes each case's name in the
// test output.
INSTANTIATE_TEST_SUITE_P(KinsokuAndRuby, LineFilling, ::testing::ValuesIn(kLineCases));

const std::string kSpread = "<ruby class=\"spread\" style=\"inline-size: ";

// A ruby group takes the larger of its base's width and its reading's (half a
// position per reading character, rounded up to the half position), its base
// spread over it with half a gap at either end.
const LineCase kRubyWidthCases[] = {
    {"a reading as wide as its base leaves the group alone", U"{東京|とうけい}", {"東京"},
     {"<ruby>東京<rt>"}},
    {"neighbouring groups each take their width", U"{躊躇|ちゅうちょ}{逡巡|しゅんじゅん}", {"躊躇逡巡"},
     {kSpread + "2.5em; padding-inline-start: 0.125em; letter-spacing: 0.25em\">躊躇<rt>ちゅうちょ</rt></ruby>" +
      kSpread + "3em; "}},
    {"a longer reading widens the group", U"{己|おのれ}",
     {"己"}, {kSpread + "1.5em; padding-inline-start: 0.25em; letter-spacing: 0.5em\">己<rt>おのれ</rt></ruby>"}},
    {"the base is spread evenly over the reading's width", U"{逡巡|しゅんじゅん}",
     {"逡巡"}, {kSpread + "3em; padding-inline-start: 0.25em; letter-spacing: 0.5em\">逡巡<rt>"}},
    {"half-width reading characters count a quarter, rounded up to the half", U"{字|abcde}",
     {"字"}, {kSpread + "1.5em; padding-inline-start: 0.25em; letter-spacing: 0.5em\">"}},
    {"a half-width reading that rounds up to its base's width leaves the group alone", U"{字|abc}",
     {"字"}, {"<ruby>字<rt>abc</rt></ruby>"}},
    {"a widened group that fits ends the line", k(40) + U"{己|おのれ}",
     {k8(40) + "己"}},
    {"a widened group that no longer fits begins the next line", k(41) + U"{己|おのれ}" + k(41),
     {k8(41), "己" + k8(40), k8(1)}},
    {"a widened group takes an opening bracket before it along", k(40) + U"「{己|おのれおの}」",
     {k8(40), "「己」"}},
    {"a reading longer than a line widens its group to the line", U"{東|" + rep(U"ひ", 90) + U"}" + k(2),
     {"東", k8(2)}, {kSpread + "42em; "}},
    {"a base cut by a line end is not widened", U"{" + k(43) + U"|" + rep(U"ひ", 90) + U"}",
     {k8(42), k8(1)}, {}, {"spread"}},
    {"emphasis dots leave their group alone", U"{字|﹅}", {"字"}, {"<ruby>字<rt>﹅</rt></ruby>"}},
};

// Like the kinsoku cases, the width cases also check the full line texts and that no fault is
// reported.
INSTANTIATE_TEST_SUITE_P(RubyWidth, LineFilling, ::testing::ValuesIn(kRubyWidthCases));

// Combining marks and variation selectors go with the character before them:
// no position, no count, never at a line's start.
const LineCase kClusterCases[] = {
    {"a variation selector takes no position", k(41) + U"葛\U000E0100", {k8(41) + "葛\U000E0100"}},
    {"a combining voiced mark takes no position", k(41) + U"か\u3099", {k8(41) + "か\u3099"}},
    {"a mark after a full line stays on it", k(42) + U"\u3099あ", {k8(42) + "\u3099", "あ"}},
    {"a selector after a hanging comma stays with it", k(42) + U"、\uFE0Eあ", {k8(42) + "、\uFE0E", "あ"}},
    {"a mark in a latin run stays in the run", U"cafe\u0301", {"cafe\u0301"},
     {"<span class=\"latin\">cafe\u0301</span>"}},
    {"a mark in a reading takes no width", U"{葛|かつ\u3099}", {"葛"}, {"<ruby>葛<rt>かつ\u3099</rt></ruby>"}},
    {"a mark after a moved unit moves with it", k(41) + U"ね\u3099」", {k8(41), "ね\u3099」"}},
};

INSTANTIATE_TEST_SUITE_P(GraphemeClusters, LineFilling, ::testing::ValuesIn(kClusterCases));

// か with a combining voiced mark, 葛 with a variation selector and 字 with U+FE0F must count as
// three characters in the paragraph's description; the marks and selectors add nothing to the
// count.
TEST(LineFilling, ClusterMarksAreNotCounted) {
  const Typeset t = typeset(U"か\u3099葛\U000E0100字\uFE0F");
  EXPECT_EQ(t.paragraphs().at(0)->dscr, "1行目 / 3文字");
}

// The closing brackets, 〜, ゠, ヽ and ヾ do not begin a line: each is carried
// over with the character before it. The opening brackets do not end one.
TEST(LineFilling, EveryBracketOfTheTablesBreaksAsTheRulesSay) {
  // After 41 kanji and ね, each closing mark would be the 43rd position and so begin the second
  // line; because it may not, ね moves down with it and the first line keeps 41.
  for (char32_t c : std::u32string(U"）］｝〕〉》】〙〗)]}〜゠ヽヾ")) {
    const std::u32string text = k(41) + U"ね" + std::u32string(1, c) + U"あ";
    const Typeset t = typeset(text);
    EXPECT_EQ(t.lines(), (std::vector<std::string>{k8(41), "ね" + toUtf8(std::u32string(1, c)) + "あ"}))
        << toUtf8(std::u32string(1, c));
    EXPECT_EQ(t.faults, std::vector<std::string>{});
  }
  // Each opening mark here falls at the 42nd position, the last on the line; because it may not
  // end a line, it moves down and begins the second line with あ.
  for (char32_t c : std::u32string(U"（［｛〔〈《【〘〖([{")) {
    // It fills the line (or nearly, half-width) and goes on with what follows.
    const std::u32string text = k(41) + std::u32string(1, c) + U"あ";
    const Typeset t = typeset(text);
    EXPECT_EQ(t.lines(), (std::vector<std::string>{k8(41), toUtf8(std::u32string(1, c)) + "あ"}))
        << toUtf8(std::u32string(1, c));
    EXPECT_EQ(t.faults, std::vector<std::string>{});
  }
}

// The last line of a column: the paragraph goes on as a new fragment.
struct ColumnEndCase {
  // A paragraph long enough to run past the 17 lines of page 1's first column, and what the
  // fragment continuing it on page 2 must hold.
  const char* name;
  std::u32string text;
  std::vector<std::string> firstPage;   // the last two lines of page 1
  std::vector<std::string> secondPage;  // the lines of page 2
  std::string secondDscr;
  std::string secondStarts;             // page 2's paragraph content begins so
};

// Names the failing case in gtest's output, as for LineCase.
void PrintTo(const ColumnEndCase& c, std::ostream* os) { *os << c.name; }

class ColumnEnd : public ::testing::TestWithParam<ColumnEndCase> {};

// Each page must hold exactly one fragment: page 1's must have all 17 lines and list them as 1〜17,
// and page 2's restarts its line numbering at 1.
TEST_P(ColumnEnd, ParagraphContinuesOnTheNextPage) {
  const ColumnEndCase& c = GetParam();
  const Typeset t = typeset(c.text);
  ASSERT_EQ(t.book.pages.size(), 2u);
  const auto& p1 = t.book.pages[0].columns.at(0).paragraphs;
  const auto& p2 = t.book.pages[1].columns.at(0).paragraphs;
  ASSERT_EQ(p1.size(), 1u);
  ASSERT_EQ(p2.size(), 1u);
  // The expected text takes the fragment's own char count, so this pins the line range and the
  // format but not the number of characters.
  EXPECT_EQ(p1[0].dscr, "1〜17行目(計17行) / " + std::to_string(p1[0].chars) + "文字");
  const auto& l1 = p1[0].lines;
  ASSERT_EQ(l1.size(), 17u);
  EXPECT_EQ((std::vector<std::string>{toUtf8(l1[15].text()), toUtf8(l1[16].text())}),
            c.firstPage);
  std::vector<std::string> second;
  for (const Line& l : p2[0].lines) second.push_back(toUtf8(l.text()));
  EXPECT_EQ(second, c.secondPage);
  EXPECT_EQ(p2[0].dscr, c.secondDscr);
  // rfind at 0 checks that page 2's content begins with secondStarts; for a ruby group that shows
  // the group is opened anew on the new page.
  EXPECT_EQ(p2[0].content.rfind(c.secondStarts, 0), 0u) << p2[0].content;
  // Splitting a paragraph must neither lose nor double a character: the book's count must equal
  // the sum of the two fragments' counts.
  EXPECT_EQ(t.result.charCount, p1[0].chars + p2[0].chars);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

// Worked for the first case: 17 × 42 + 1 = 715 kanji fill page 1's 17 lines with 714 and leave one
// 漢 as page 2's fragment, described as "1行目 / 1文字".
const ColumnEndCase kColumnEndCases[] = {
    {"a character that does not fit on line 17", k(17 * 42 + 1), {k8(42), k8(42)}, {k8(1)},
     "1行目 / 1文字", "漢"},
    {"the carry-over unit moves to the next page", k(16 * 42 + 41) + U"ね」",
     {k8(42), k8(41)}, {"ね」"}, "1行目 / 2文字", "ね」"},
    {"a hanging comma stays on line 17", k(17 * 42) + U"。あ", {k8(42), k8(42) + "。"},
     {"あ"}, "1行目 / 1文字", "あ"},
    {"an opening bracket that fills line 17 moves", k(16 * 42 + 41) + U"「あ",
     {k8(42), k8(41)}, {"「あ"}, "1行目 / 2文字", "<span class=\"sqs\">「</span>あ"},
    {"a ruby group moves whole to the next page", k(16 * 42 + 41) + U"{東京|とうけい}",
     {k8(42), k8(41)}, {"東京"}, "1行目 / 2文字", "<ruby>東京<rt>とうけい</rt></ruby>"},
    {"a ruby group and its bracket move whole", k(16 * 42 + 40) + U"{東京|とうけい}」",
     {k8(42), k8(40)}, {"東京」"}, "1行目 / 3文字", "<ruby>東京"},
    {"a latin run pushed on line 17 begins the next page", k(16 * 42 + 41) + U"abcdあ",
     {k8(42), k8(41)}, {"abcdあ"}, "1行目 / 1文字", "<span class=\"latin\">abcd</span>あ"},
    {"a latin run ending the paragraph on line 17", k(16 * 42 + 41) + U"abcd",
     {k8(42), k8(41)}, {"abcd"}, "1行目 / 0文字", "<span class=\"latin\">abcd</span>"},
    {"a no-break run pushed on line 17", k(16 * 42 + 41) + U"……あ", {k8(42), k8(41)},
     {"……あ"}, "1行目 / 3文字", "<span class=\"nobreak\">……</span>あ"},
    {"a base longer than the rest of the page is cut and reopened",
     k(16 * 42) + U"{" + k(50) + U"|よみ}", {k8(42), k8(42)}, {k8(8)}, "1行目 / 8文字",
     "<ruby>漢"},
};

INSTANTIATE_TEST_SUITE_P(LastLineOfTheColumn, ColumnEnd, ::testing::ValuesIn(kColumnEndCases));

// A level-2 heading line holds 21 positions and a level-6 one holds 46, against the body's 42, so
// one kanji more than each spills onto a second line.
TEST(LineFilling, HeadingLinesBreakAtTheirCapacity) {
  const Typeset t = typeset(U"## " + k(22) + U"\n", Settings{});
  EXPECT_EQ(t.lines(), (std::vector<std::string>{k8(21), k8(1)}));
  const Typeset h6 = typeset(U"###### " + k(47) + U"\n", Settings{});
  EXPECT_EQ(h6.lines(), (std::vector<std::string>{k8(46), k8(1)}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

// With 16 lines filled, 42 characters of the group's base go on page 1's last line, and page 1's
// content must close the ruby element right after them, with no reading inside it.
TEST(LineFilling, CutGroupIsClosedAndReopened) {
  const Typeset t = typeset(k(16 * 42) + U"{" + k(50) + U"|よみ}");
  const auto& p1 = t.book.pages.at(0).columns.at(0).paragraphs.at(0);
  EXPECT_NE(p1.content.find("<ruby>" + k8(42) + "</ruby>"), std::string::npos);
}

TEST(LineFilling, TwoColumnsContinueInTheSecondColumn) {
  Settings s = bodySettings();
  s.column = 2;
  const Typeset t = typeset(k(17 * 42 + 5), s);
  ASSERT_EQ(t.book.pages.size(), 1u);
  ASSERT_EQ(t.book.pages[0].columns.size(), 2u);
  EXPECT_EQ(t.book.pages[0].columns[1].paragraphs.at(0).dscr, "1行目 / 5文字");
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}


// Found by the fuzzer: a ruby group with latin runs and blanks in its base,
// too long for a line, was moved to a line of its own that it overflowed.
TEST(LineFilling, GroupsTooLongForALineBreakInside) {
  // Each base below is longer than a line and mixes latin letters, blanks, dashes or brackets;
  // putting 0, 5, 30 or 41 kanji before it shifts where on the line the group begins, and every
  // combination must typeset with no fault.
  for (int before : {0, 5, 30, 41}) {
    for (const std::u32string& base : {rep(U"a ", 50), rep(U"ab ", 40), rep(U"漢a", 40),
                                       rep(U"——", 30) + U"x", std::u32string(83, U'(') + U"d",
                                       rep(U"(", 60) + rep(U"d", 40)}) {
      const Typeset t = typeset(rep(U"漢", before) + U"{" + base + U"|よみ}漢");
      EXPECT_EQ(t.faults, std::vector<std::string>{}) << before << " " << toUtf8(base);
    }
  }
  // A much smaller page, with cpl 6 and lpp 3, and a base that holds a quotation mark and text
  // shaped like an HTML attribute must also typeset with no fault.
  Settings narrow = bodySettings();
  narrow.cpl = 6;
  narrow.lpp = 3;
  const Typeset t = typeset(U"漢{a class class=\"d|e}漢", narrow);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}


// Found by the fuzzer: a latin run may hold cpl x 2 letters, a whole body
// line, which a heading's shorter line cannot take; a heading's runs are
// limited to its own line.
TEST(LineFilling, HeadingRunsAreLimitedToTheHeadingLine) {
  // Latin letters count half, so 42 zeros fill the 21 positions of a level-2 heading's line and
  // the other 18 go to a second line; the 30 full-width ellipses in the next case split 21 and 9.
  const Typeset t = typeset(U"## " + rep(U"0", 60) + U"\n", Settings{});
  EXPECT_EQ(t.lines(), (std::vector<std::string>{rep8("0", 42), rep8("0", 18)}));
  EXPECT_EQ(t.paragraphs().at(0)->dscr, "1〜2行目(計2行) / 1文字");
  const Typeset n = typeset(U"## " + rep(U"…", 30) + U"\n", Settings{});
  EXPECT_EQ(n.lines(), (std::vector<std::string>{rep8("…", 21), rep8("…", 9)}));
  EXPECT_EQ(t.faults, std::vector<std::string>{});
  EXPECT_EQ(n.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace typesetter::testing
