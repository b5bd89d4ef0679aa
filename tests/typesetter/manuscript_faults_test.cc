// Small manuscripts that mix annotations, ruby and emphasis as writers do,
// each the smallest form of a fault once found in such mixes: set the whole
// way, the book holds the text whole and in order, in well-formed mark-up,
// every reading over its base, every index entry on its heading's page.
#include <gtest/gtest.h>

#include "tests/typesetter/engine_util.h"
#include "tests/typesetter/manuscript_check.h"

namespace typesetter::testing {
namespace {

// Choices of layoutFor.
constexpr uint8_t kBody = 0;      // 42 x 17, not set for print
constexpr uint8_t kPrint = 1;     // 42 x 17, set for print
constexpr uint8_t kPrintSpreadRight = 3;  // 42 x 17, set for print, in spreads from a right page
constexpr uint8_t kPrintSpread = 7;  // 42 x 17, set for print, in spreads from a left page
constexpr uint8_t kNarrow = 16;   // 6 x 3, not set for print

struct FaultCase {
  const char* name;
  uint8_t layout;
  std::u32string manuscript;
  std::u32string text;      // what the book shows, readings left out
  std::string contains = "";  // mark-up the pages must hold
};

TEST(ManuscriptFaults, EachMixIsSetWholeAndWellFormed) {
  const std::u32string a17 = rep(U"あ", 17), a18 = rep(U"あ", 18), a42 = rep(U"あ", 42);
  const FaultCase cases[] = {
      // The foot after a line that is full.
      {"the rest of a full line at the foot", kBody, a42 + U"［＃地付き］署名", a42 + U"署名"},
      {"a longer rest of a full line at the foot", kBody, a42 + U"［＃地付き］署名署名署名", a42 + U"署名署名署名"},
      {"the rest of a full narrow line at the foot", kNarrow, U"あああああい［＃地付き］う", U"あああああいう"},
      {"emphasis at the foot after a full line", kNarrow, U"ああああああ［＃地付き］《《う》》", U"ああああああう"},
      {"a no-break run at the foot after a full line", kNarrow, U"ああああああ［＃地付き］――", U"ああああああ──"},
      {"the foot in a fragment cut at a column end", kNarrow, a17 + U"2［＃地付き］う", a17 + U"2う"},
      {"a foot mark inside a unit stays after what comes before it", kBody,
       U"あい［＃地付き］う［＃「いう」は縦中横］", U"あいう", "あ<span class=\"tcy\">いう</span>"},
      // Units (縦中横, small characters) and what they hold.
      {"縦中横 over a ruby group", kBody, U"［＃縦中横］漢字《かんじ》［＃縦中横終わり］", U"漢字"},
      {"small characters over a ruby group", kBody, U"漢字《かんじ》［＃「漢字」は上付き小文字］", U"漢字"},
      {"dots over 縦中横", kPrint, U"［＃丸傍点］［＃縦中横］Ｂ［＃縦中横終わり］［＃丸傍点終わり］", U"Ｂ"},
      {"縦中横 inside 縦中横", kBody, U"［＃縦中横］吾輩は猫である［＃縦中横終わり］［＃「ある」は縦中横］", U"吾輩は猫である"},
      {"縦中横 on the start of 縦中横", kBody, U"［＃縦中横］あいう［＃縦中横終わり］［＃「あ」は縦中横］", U"あいう"},
      {"a side line inside 縦中横", kBody, U"［＃縦中横］あい［＃傍線］う［＃傍線終わり］［＃縦中横終わり］", U"あいう",
       "<span class=\"side"},
      {"a side line on part of 縦中横", kBody, U"あいう［＃「いう」は縦中横］［＃「い」に傍線］", U"あいう",
       "<span class=\"side"},
      {"a unit carried to the next page is counted there", kNarrow, a18 + U"12［＃「12」は縦中横］", a18 + U"12"},
      // The book's own notation.
      {"emphasis over a pipe", kBody, U"《《あ|い》》", U"あ|い"},
      {"emphasis marks after a base with a pipe", kBody, U"{あ|い|﹅﹅﹅}", U"あ|い"},
      // The page index.
      {"a section after a chapter", kPrint, U"# 作品\n## 章\n本文\n### 節\n本文", U"章本文節本文"},
      {"a chapter after a blank page", kPrintSpread, U"# 作品\n" + rep(U"本文\n", 22) + U"## 章\n本文",
       rep(U"本文", 22) + U"章本文"},
      {"a first chapter after a blank page", kPrintSpreadRight, U"## 章", U"章"},
      {"Aozora headings", kPrint, U"第一章［＃「第一章」は大見出し］\n本文\n一［＃「一」は中見出し］\n本文",
       U"第一章本文一本文"},
  };
  for (const FaultCase& c : cases) {
    const CheckedManuscript m = checkManuscript(Layout(layoutFor(c.layout)), c.manuscript);
    std::vector<std::string> problems = m.faults;
    const bool stopped = !problems.empty() && problems[0].starts_with("the run stops");
    if (!stopped && bookText(m.book) != c.text)
      problems.push_back("the book shows " + toUtf8(bookText(m.book)) + ", not " + toUtf8(c.text));
    if (!stopped && !c.contains.empty() && m.set.book.pages.find(c.contains) == std::string::npos)
      problems.push_back("the pages do not hold " + c.contains);
    if (problems.empty()) continue;
    std::string shown;
    for (const std::string& p : problems) shown += "\n  " + p.substr(0, 300);
    ADD_FAILURE() << c.name << ":" << shown;
  }
}

}  // namespace
}  // namespace typesetter::testing
