// Bad input: the engine never crashes, hangs or drops text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/typesetter/engine_util.h"
#include "typesetter/notation.h"

namespace typesetter::testing {
namespace {

// Sets the text, reads the pages back with the settings' own end-of-paragraph mark, and expects
// checkBook to report no faults, so every character comes back in order. `what` labels a failure,
// and with lineRules false only page structure and text are compared, not line breaking.
void expectWhole(std::u32string_view text, const Settings& s, const char* what,
                 bool lineRules = true) {
  const Layout layout(s);
  const EngineResult r = typesetDocument(layout, text, U"T", U"A");
  const Book book = readBook(r.pages, s.endofpara);
  EXPECT_EQ(checkBook(book, layout, text, lineRules), std::vector<std::string>{}) << what;
}

// Six variants: defaults, three with one mode switched off, two columns, and a page of 3
// characters by 2 lines in 3 columns. Callers pass `cpl > 3` as lineRules, so the 3-character
// variant is checked for text only.
std::vector<Settings> settingsVariants() {
  std::vector<Settings> out;
  out.push_back(Settings{});
  out.push_back(Settings{.publishmode = 0});
  out.push_back(Settings{.spreadmode = 0});
  out.push_back(Settings{.startpageisleft = 0});
  Settings two;
  two.column = 2;
  out.push_back(two);
  Settings small;
  small.cpl = 3;
  small.lpp = 2;
  small.column = 3;
  out.push_back(small);
  return out;
}

TEST(BadInput, UnbalancedBracesAndPipes) {
  const std::u32string pieces[] = {U"{", U"|", U"}", U"漢", U"a", U"」", U"「", U"、", U"—", U"\n"};
  // A fixed seed makes every round repeat exactly, so a failing text can be rebuilt; pieces are
  // drawn freely, so braces and pipes are mostly unbalanced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    // `rng() % 200` gives 0 to 199 pieces, so the empty text is possible too.
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    for (const Settings& s : settingsVariants())
      expectWhole(text, s, "braces", s.cpl > 3);
  }
}

// Marks that go with the character before them, long readings, upright pairs
// and the brackets of the tables, in any order, at any line end.
TEST(BadInput, MarksReadingsAndPairsAnywhere) {
  // The fifty-kana reading is far longer than its one-character base, and the loose braces and
  // pipes can cut into the well-formed groups around them.
  const std::u32string pieces[] = {U"\u3099", U"\uFE0E", U"\U000E0100", U"!", U"?", U"12", U"漢", U"a",
                                   U"{己|おのれ}", U"{東京|とうきょう}", U"{字|" + rep(U"ひ", 50) + U"}", U"（",
                                   U")", U"〜", U"、", U"」", U"—", U"{", U"|", U"}"};
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) {
    std::u32string text;
    // Up to 299 pieces per round, each checked under all six variants.
    const int n = static_cast<int>(rng() % 300);
    for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
    for (const Settings& s : settingsVariants()) expectWhole(text, s, "marks", s.cpl > 3);
  }
}

TEST(BadInput, KinsokuOnlyLines) {
  const Settings s;
  const std::u32string sets[] = {s.hangingChars, s.noStartChars, s.noEndChars, s.noBreakChars,
                                 s.hangingChars + s.noStartChars + s.noEndChars + s.noBreakChars};
  for (const std::u32string& set : sets) {
    // Each run goes from a single character to 2000, and the second copy after the line feed makes
    // a new paragraph open with the same run.
    for (int len : {1, 41, 42, 43, 84, 85, 500, 2000}) {
      std::u32string line;
      // The index wraps with `%`, so a set shorter than `len` repeats in order.
      for (int i = 0; i < len; ++i) line += set[static_cast<size_t>(i) % set.size()];
      for (const Settings& v : settingsVariants()) expectWhole(line + U"\n" + line, v, "kinsoku", v.cpl > 3);
      // Each character alone, repeated.
      for (char32_t c : set) expectWhole(std::u32string(static_cast<size_t>(len), c), s, "one");
    }
  }
}

TEST(BadInput, ControlCharactersAndOddCodePoints) {
  std::u32string text;
  for (char32_t c = 0; c < 0x20; ++c)
    if (c != U'\n') text += c;
  // Each control character except the line feed, then code points from several planes, then a lone
  // surrogate and a value past the last code point.
  text += U"\x7F\uFFFD\uFEFF\U0010FFFF\U00020000";
  text += static_cast<char32_t>(0xD800);
  text += static_cast<char32_t>(0x110000);
  // Characters the mark-up must escape, so the reader has to decode them back.
  text += U"<>&\"'";
  const Layout layout;
  // The text twice across a line feed also puts the control characters at a paragraph's start.
  const EngineResult r = typesetDocument(layout, text + U"\n" + text, U"T", U"A");
  EXPECT_GT(r.pages.size(), 0u);
  // Surrogates and values past U+10FFFF are written as U+FFFD; compare with that.
  std::u32string shown = text;
  for (char32_t& c : shown)
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  const Book book = readBook(r.pages);
  EXPECT_EQ(checkBook(book, layout, shown + U"\n" + shown), std::vector<std::string>{});
}

TEST(BadInput, EveryHeadingLevelInEveryOrder) {
  // Starting sorted, next_permutation walks all 720 orders of the six levels before it returns
  // false.
  std::vector<int> levels = {1, 2, 3, 4, 5, 6};
  const std::u32string body[] = {U"本文", U"", rep(U"漢", 50), U"{東京|とうきょう}"};
  int round = 0;
  do {
    std::u32string text;
    for (int level : levels) {
      text += std::u32string(static_cast<size_t>(level), U'#') + U" 見出し\n";
      // `(round + level) % 4` rotates the bodies, so headings meet empty lines, long lines and
      // ruby in different places.
      text += body[static_cast<size_t>(round + level) % std::size(body)] + U"\n";
    }
    const auto variants = settingsVariants();
    // One variant per order, taken in turn by `round % 6`.
    const Settings& s = variants[static_cast<size_t>(round) % variants.size()];
    expectWhole(text, s, "headings", s.cpl > 3);
    ++round;
  } while (std::next_permutation(levels.begin(), levels.end()));
}

TEST(BadInput, HeadingsBackToBack) {
  std::u32string text;
  // Because 7 % 6 is 1, `1 + i * 7 % 6` runs through levels 1 to 6 in turn (i = 0 gives 1, i = 5
  // gives 6, i = 6 gives 1 again), and `i % 60` lengthens each title.
  for (int i = 0; i < 200; ++i)
    text += std::u32string(static_cast<size_t>(1 + i * 7 % 6), U'#') + U" 見" + rep(U"漢", i % 60) + U"\n";
  for (const Settings& s : settingsVariants()) expectWhole(text, s, "back to back", s.cpl > 3);
}

TEST(BadInput, MillionCharactersWithoutALineFeed) {
  std::u32string text;
  // The pieces overshoot a million by less than one piece, so this reserve holds the whole text.
  text.reserve(1'000'100);
  const std::u32string piece = U"漢字かな{東京|とうきょう}「括弧」、。abc——ー";
  while (text.size() < 1'000'000) text += piece;
  const Layout layout;
  const EngineResult r = typesetDocument(layout, text, U"T", U"A");
  const Book book = readBook(r.pages);
  EXPECT_EQ(checkBook(book, layout, text), std::vector<std::string>{});
}

TEST(BadInput, MillionCharactersOfOneKind) {
  const Layout layout;
  // The message prints the code point as a number, so a failure names the character.
  for (char32_t c : {U'漢', U'a', U'ー', U'、', U'「', U'—', U'{', U'|', U'<'}) {
    const std::u32string text(1'000'000, c);
    const EngineResult r = typesetDocument(layout, text, U"T", U"A");
    EXPECT_EQ(checkBook(readBook(r.pages), layout, text), std::vector<std::string>{})
        << static_cast<unsigned>(c);
  }
  // An unclosed brace before a million characters, and a huge ruby.
  const std::u32string open = U"{" + std::u32string(1'000'000, U'漢');
  expectWhole(open, Settings{}, "unclosed");
  // A ruby whose base and reading each run to 300000 characters, far past any line.
  const std::u32string huge = U"{" + std::u32string(300'000, U'漢') + U"|" +
                              std::u32string(300'000, U'か') + U"}";
  expectWhole(huge, Settings{}, "huge ruby");
}

TEST(BadInput, ConvertedNotationSetsWhole) {
  const std::u32string text =
      U"《《強調》》と東京《とうきょう》、｜東京タワー《とうきょうタワー》\n"
      U"{漢字|・}《《\n》》｜《》{|}{a|}{|b}\n";
  const Settings s;
  // The 《》 and ｜ notation, empty readings and bases, and a line feed inside 《《》》 are converted
  // first, and the converted text is what the pages must hold.
  expectWhole(convertNotation(text, s), s, "notation");
}

}  // namespace
}  // namespace typesetter::testing
