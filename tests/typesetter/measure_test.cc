// Character measure, latin and no-break runs, escaping.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"
#include "typesetter/charclass.h"

namespace typesetter::testing {
namespace {

struct MeasureCase {
  const char* name;
  std::u32string text;
  std::string content;  // the paragraph's mark-up, without endofpara
  std::string dscr;
};

void PrintTo(const MeasureCase& c, std::ostream* os) { *os << c.name; }

class Measure : public ::testing::TestWithParam<MeasureCase> {};

TEST_P(Measure, WritesTheParagraph) {
  const MeasureCase& c = GetParam();
  const Typeset t = typeset(c.text);
  const auto paras = t.paragraphs();
  ASSERT_EQ(paras.size(), 1u);
  EXPECT_EQ(paras[0]->content, c.content);
  EXPECT_EQ(paras[0]->dscr, c.dscr);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

const MeasureCase kMeasureCases[] = {
    {"latin letters between kanji form a span and are not counted", U"漢abc字",
     "漢<span class=\"latin\">abc</span>字", "1行目 / 2文字"},
    {"a version number is one latin run", U"ver.2.0", "<span class=\"latin\">ver.2.0</span>",
     "1行目 / 0文字"},
    {"an ampersand is placed on its own and counted", U"R&D",
     "<span class=\"latin\">R</span>&amp;<span class=\"latin\">D</span>", "1行目 / 1文字"},
    {"a blank and ASCII marks are placed and counted", U"a b!",
     "<span class=\"latin\">a</span> <span class=\"latin\">b</span>!", "1行目 / 2文字"},
    {"a ruby with a latin base holds the span before its ruby text", U"{abc|エービーシー}",
     "<ruby class=\"spread\" style=\"inline-size: 3em; padding-inline-start: 0.25em; letter-spacing: 0.5em\">"
     "<span class=\"latin\">abc</span><rt>エービーシー</rt></ruby>", "1行目 / 0文字"},
    {"digits after a ruby group follow it", U"{東京|とうけい}2020年",
     "<ruby>東京<rt>とうけい</rt></ruby><span class=\"latin\">2020</span>年",
     "1行目 / 3文字"},
    {"latin letters after a latin ruby base stay after the group", U"{ab|エービー}cd",
     "<ruby class=\"spread\" style=\"inline-size: 2em; padding-inline-start: 0.25em; letter-spacing: 0.5em\">"
     "<span class=\"latin\">ab</span><rt>エービー</rt></ruby><span class=\"latin\">cd</span>",
     "1行目 / 0文字"},
    {"latin letters before a latin ruby base stay before the group", U"xy{ab|エービー}",
     "<span class=\"latin\">xy</span><ruby class=\"spread\" style=\"inline-size: 2em; padding-inline-start: "
     "0.25em; letter-spacing: 0.5em\"><span class=\"latin\">ab</span><rt>エービー</rt></ruby>",
     "1行目 / 0文字"},
    {"two em dashes join up as box drawing dashes", U"——",
     "<span class=\"nobreak\">──</span>", "1行目 / 2文字"},
    {"every dash of the three kinds joins up", U"—―─",
     "<span class=\"nobreak\">───</span>", "1行目 / 3文字"},
    {"a leader keeps its characters", U"……", "<span class=\"nobreak\">……</span>",
     "1行目 / 2文字"},
    {"latin and no-break characters that alternate keep their order", U"a—b",
     "<span class=\"latin\">a</span><span class=\"nobreak\">─</span><span class=\"latin\">b</span>",
     "1行目 / 1文字"},
    {"a no-break run after latin letters", U"a……b",
     "<span class=\"latin\">a</span><span class=\"nobreak\">……</span><span class=\"latin\">b</span>",
     "1行目 / 2文字"},
    {"angle brackets and the ampersand are escaped in body and ruby text",
     U"<&>{<|&>}",
     "&lt;&amp;&gt;<ruby>&lt;<rt>&amp;&gt;</rt></ruby>", "1行目 / 4文字"},
    {"a quote stays as it is in body text", U"\"", "\"", "1行目 / 1文字"},
    {"one or two digits stand upright, more lie on their side", U"12月3日2024年",
     "<span class=\"latin tcy\">12</span>月<span class=\"latin tcy\">3</span>日<span class=\"latin\">2024</span>年",
     "1行目 / 3文字"},
    {"exactly two of ! and ? stand upright", U"え!?お??",
     "え<span class=\"tcy\">!?</span>お<span class=\"tcy\">??</span>", "1行目 / 6文字"},
    {"one or three marks stay as they are", U"え!お!!!", "え!お!!!", "1行目 / 6文字"},
};

INSTANTIATE_TEST_SUITE_P(LatinAndNoBreakRuns, Measure, ::testing::ValuesIn(kMeasureCases));

TEST(Measure, LatinRunIsFlushedAtItsLimitAndTheLastLetterCounts) {
  const Typeset t = typeset(rep(U"a", 84));
  const auto paras = t.paragraphs();
  ASSERT_EQ(paras.size(), 1u);
  EXPECT_EQ(paras[0]->content, "<span class=\"latin\">" + rep8("a", 84) + "</span>");
  EXPECT_EQ(paras[0]->dscr, "1行目 / 1文字");
  const Typeset t85 = typeset(rep(U"a", 85));
  EXPECT_EQ(t85.paragraphs()[0]->content, "<span class=\"ln\"><span class=\"latin\">" + rep8("a", 84) +
                                              "</span></span><br><span class=\"latin\">a</span>");
  EXPECT_EQ(t85.faults, std::vector<std::string>{});
}

TEST(Measure, NoBreakRunIsFlushedAtItsLimit) {
  const Typeset t = typeset(rep(U"…", 42));
  EXPECT_EQ(t.paragraphs()[0]->content, "<span class=\"nobreak\">" + rep8("…", 42) + "</span>");
  const Typeset t43 = typeset(rep(U"…", 43));
  EXPECT_EQ(t43.lines(), (std::vector<std::string>{rep8("…", 42), "…"}));
  EXPECT_EQ(t43.faults, std::vector<std::string>{});
}

struct PushCase {
  const char* name;
  std::u32string text;
  std::vector<std::string> lines;
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << c.name; }

class RunPush : public ::testing::TestWithParam<PushCase> {};

TEST_P(RunPush, RunsMoveWhole) {
  const Typeset t = typeset(GetParam().text);
  EXPECT_EQ(t.lines(), GetParam().lines);
  EXPECT_EQ(t.faults, std::vector<std::string>{});
}

const PushCase kPushCases[] = {
    {"a run that ends at 42 stays on its line; あ at 43 begins the next",
     rep(U"漢", 40) + U"abcdあ" + rep(U"漢", 39) + U"漢",
     {rep8("漢", 40) + "abcd", "あ" + rep8("漢", 40)}},
    {"a run that ends at 43 is pushed (two positions over)", rep(U"漢", 41) + U"abcdあ",
     {rep8("漢", 41), "abcdあ"}},
    {"a no-break run that ends at 42 stays on its line", rep(U"漢", 40) + U"──あ",
     {rep8("漢", 40) + "──", "あ"}},
    {"an upright pair of digits that ends at 42 stays on its line", rep(U"漢", 41) + U"12あ",
     {rep8("漢", 41) + "12", "あ"}},
    {"a run that ends at 41 leaves あ at 42", rep(U"漢", 39) + U"abcdあ漢",
     {rep8("漢", 39) + "abcdあ", "漢"}},
    {"a pushed run takes an opening bracket before it along", rep(U"漢", 40) + U"「abcd」",
     {rep8("漢", 40), "「abcd」"}},
    {"a no-break run that does not fit is pushed", rep(U"漢", 41) + U"──あ",
     {rep8("漢", 41), "──あ"}},
    {"a latin ruby base that does not fit moves with its group",
     rep(U"漢", 40) + U"{abcde|エービー}漢" + rep(U"漢", 38),
     {rep8("漢", 40), "abcde漢" + rep8("漢", 38)}},
    {"a latin ruby base that fills the line stays", rep(U"漢", 40) + U"{abcd|エービー}漢",
     {rep8("漢", 40) + "abcd", "漢"}},
    {"a run at the start of its line is not pushed", rep(U"a", 83) + U"漢漢",
     {rep8("a", 83), "漢漢"}},
};

INSTANTIATE_TEST_SUITE_P(PastTheLineEnd, RunPush, ::testing::ValuesIn(kPushCases));

TEST(CharClasses, TableFromTheSettings) {
  const Settings s;
  const CharClasses c(s);
  EXPECT_EQ(c.get(U'、'), kHanging);
  EXPECT_EQ(c.get(U'」'), kNoStart);
  EXPECT_EQ(c.get(U'\u309A'), kNoStart);  // from the pair U+31F7 U+309A
  EXPECT_EQ(c.get(U'?'), kNoStart);
  EXPECT_EQ(c.get(U'「'), kNoEnd);
  EXPECT_EQ(c.get(U'…'), kNoBreak);
  EXPECT_EQ(c.get(U'漢'), 0);
  EXPECT_EQ(c.get(U'\U00020000'), 0);
  Settings custom;
  custom.hangingChars += U"\U0001F600";
  EXPECT_EQ(CharClasses(custom).get(U'\U0001F600'), kHanging);
}


TEST(Measure, PushedRunIsPrecededByALineBreakWithoutLineFeed) {
  const Typeset t = typeset(rep(U"漢", 41) + U"abcdあ");
  EXPECT_EQ(t.paragraphs().at(0)->content,
            "<span class=\"ln\">" + rep8("漢", 41) + "</span><br><span class=\"latin\">abcd</span>あ");
}

}  // namespace
}  // namespace typesetter::testing
