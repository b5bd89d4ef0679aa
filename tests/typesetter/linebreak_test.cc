// The line breaker as a function: a paragraph's boxes and a line length in,
// the lines out, each written back as the text it holds ("|" at each break,
// "^" before a character that hangs beyond the line's end, a group as
// {base|reading}, a widened one as {base|reading:width}, with "<" and ">"
// after it when its reading overhangs the character before or after it; "‹" before and "›"
// after a mark whose half em before or after its glyph is squeezed, both
// around a middle dot whose quarters are, "×" for a space dropped).
#include "typesetter/linebreak.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "typesetter/notation.h"
#include "typesetter/utf8.h"

namespace typesetter {
namespace {

struct BreakCase {
  const char* name;
  std::u32string text;  // in the book's notation
  double capacity;
  std::string lines;
  double firstLineFrom = 0;
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

std::string broken(const BreakCase& c) {
  const Settings settings;
  const CharClasses classes(settings);
  FlatParagraph flat;
  flatten(readNotation(c.text, settings).inlines, classes, flat);
  const LineRules rules{.classes = classes,
                        .capacity = c.capacity,
                        .firstLineFrom = c.firstLineFrom,
                        .latinRunLimit = static_cast<size_t>(c.capacity * 2),
                        .noBreakRunLimit = static_cast<size_t>(c.capacity)};
  const BrokenParagraph b = breakParagraph(flat, rules);
  std::string out;
  std::string widened;  // of the open group
  for (size_t k = 0; k < b.lines.size(); ++k) {
    if (k > 0) out += "|";
    const bool last = k + 1 == b.lines.size();
    const size_t to = last ? flat.boxes.size() : b.lines[k + 1].first;
    for (size_t i = b.lines[k].first; i < to; ++i) {
      if (!last && i == b.lines[k].boxEnd && i < to) out += "^";
      const Box& box = flat.boxes[i];
      const auto squeeze = std::find_if(b.squeezes.begin(), b.squeezes.end(), [&](const Squeeze& q) { return q.box == i; });
      const int kind = squeeze == b.squeezes.end() ? -1 : squeeze->kind;
      switch (box.kind) {
        case Box::Kind::kChar:
        case Box::Kind::kMark:
          if (kind == Squeeze::kStart || kind == Squeeze::kMiddle) out += "‹";
          if (kind == Squeeze::kDrop)
            out += "×";
          else
            appendUtf8(out, box.c);
          if (kind == Squeeze::kEnd || kind == Squeeze::kMiddle) out += "›";
          break;
        case Box::Kind::kGroupOpen:
          out += "{";
          for (const Widening& w : b.widenings) {
            if (w.box != i) continue;
            if (w.gap > 0) widened = ":" + formatNumber(w.width);
            if (w.before > 0) widened += "<";
            if (w.after > 0) widened += ">";
          }
          break;
        case Box::Kind::kGroupClose:
          out += "|" + toUtf8(flat.textOf(box));
          out += widened + "}";
          widened.clear();
          break;
        default:
          break;
      }
    }
  }
  return out;
}

class LineBreak : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreak, BreaksWhereTheRulesLet) { EXPECT_EQ(broken(GetParam()), GetParam().lines); }

const BreakCase kBreakCases[] = {
    {"full lines", U"あいうえおか", 3, "あいう|えおか"},
    {"a hanging comma hangs beyond the end", U"あいう、え", 3, "あいう^、|え"},
    {"a closing bracket may not begin a line: the character before moves with it", U"あいう」え", 3,
     "あい|う」え"},
    {"an opening bracket may not end a line; beginning a wrapped line it is set flush, half an em", U"あい「う", 3,
     "あい|‹「う"},
    {"a latin run that ends at the line's end stays", U"ああabい", 3, "ああab|い"},
    {"a latin run that runs past the end moves whole", U"あああabい", 3, "あああ|abい"},
    {"a no-break run moves whole", U"ああ……い", 3, "ああ|……い"},
    {"a ruby group moves whole", U"ああ{漢字|かんじ}", 3, "ああ|{漢字|かんじ}"},
    {"a reading longer than its base widens the group", U"漢{字|かんじ}漢", 4, "漢{字|かんじ:1.5}漢"},
    {"a widened group that no longer fits begins the next line", U"漢漢{字|かんじ}", 3, "漢漢|{字|かんじ:1.5}"},
    // A reading overhangs kana and punctuation beside it by half an em.
    {"a reading overhangs the kana before its base", U"あ{字|かんじ}い", 4, "あ{字|かんじ<}い"},
    {"a reading overhangs kana on both sides", U"の{掌|てのひら}に", 4, "の{掌|てのひら<>}に"},
    {"what overhanging leaves missing widens the group", U"の{掌|てのひらを}に", 4, "の{掌|てのひらを:1.5<>}に"},
    {"a reading overhangs an opening bracket before and a full stop after", U"「{字|かんじかん}。", 4,
     "「{字|かんじかん:1.5<>}。"},
    {"a reading overhangs the full-width space of an indent", U"　{私|わたくし}は", 4, "　{私|わたくし<>}は"},
    {"a reading never overhangs a kanji", U"漢{字|かんじか}字", 6, "漢{字|かんじか:2}字"},
    {"a group that a break moves to a line's head takes its overhang back", U"あい{字|かんじかん}", 3,
     "あい|{字|かんじかん:2.5}"},
    {"a group moved to a line's head overhangs what follows it there", U"漢{字|かんじ}あ", 2, "漢|{字|かんじ>}あ"},
    {"a group that ends its line does not overhang the next line's head", U"漢{字|かんじ}あ", 2.5,
     "漢{字|かんじ:1.5}|あ"},
    {"a base longer than a line is cut", U"{漢字漢字漢|かんじ}", 3, "{漢字漢|字漢|かんじ}"},
    {"the first line's indent shortens it", U"あいうえお", 3, "あ|いうえ|お", 2},
    {"a no-break run that ends at the line's end stays", U"ああ……い", 4, "ああ……|い"},
    // Punctuation: two marks that meet share half an em.
    {"a closing and an opening bracket take one and a half ems", U"あ」「い", 10, "あ」›「い"},
    {"a closing bracket and a full stop", U"あ」。い", 10, "あ」›。い"},
    {"two opening brackets", U"あ「『い", 10, "あ「‹『い"},
    {"an opening and a closing bracket keep their space", U"あ「」い", 10, "あ「」い"},
    {"a pair parted by a line break keeps its space", U"あい」「う", 3, "あい」|‹「う"},
    {"a line short of its end gives its pair's half back", U"あ」「い……", 4, "あ」「い|……"},
    // Pushing in comes before spacing a line out: what does not fit in the
    // room a line leaves takes the room of its marks' spaces.
    {"pushing in squeezes both halves of a pair", U"あ」「い", 3, "あ」›‹「い"},
    {"pushing in rather than giving a pair's half back", U"あ」「いう", 4, "あ」›‹「いう"},
    {"pushing in a character after half an em of latin", U"a、あいうえ", 4, "a、›あいう|え"},
    {"what may not end a line is not pushed in", U"a、あい「う", 4, "a、あい|‹「う"},
    {"pushing in squeezes the quarters around a middle dot first", U"a」あ・いう", 4, "a」あ‹・›い|う"},
    {"a middle dot that may not begin a line squeezes its own quarters", U"a漢漢漢・", 4, "a漢漢漢‹・›"},
    {"a colon's quarters", U"a」あ：いう", 4, "a」あ‹：›い|う"},
    {"squeezing holds closing marks before a full stop that hangs on the last line", U"漢『漢』漢〔漢〕）。", 7,
     "漢『漢』›漢‹〔漢〕›）›。"},
    {"the first line's opening bracket keeps its space", U"「あいうえ", 3, "「あい|うえ"},
    {"a full-width space after ！ at a wrapped line's head is dropped", U"あいう！　え", 4, "あいう！|×え"},
    {"a full-width space after other text stays", U"あいうえ　お", 4, "あいうえ|　お"},
    {"a hanging mark after a closing one keeps that one's space", U"あいう」。え", 4, "あいう」^。|え"},
    {"squeezing punctuation makes room for a mark that may not begin a line", U"あ、いうえ」", 5,
     "あ、›いうえ」›"},
    {"without enough to squeeze the mark moves with what stands before it", U"あいうえ」", 4, "あいう|え」"},
    {"what was squeezed for a line's end is given back when it cannot hold it", U"あ、いうえ」」", 5,
     "あ、いう|え」›」"},
    // One digit stands upright in a full em, as two do.
    {"one digit takes an em", U"1あい", 2.5, "1あ|い"},
    {"two digits take an em", U"12あい", 2.5, "12あ|い"},
};

INSTANTIATE_TEST_SUITE_P(Kinsoku, LineBreak, ::testing::ValuesIn(kBreakCases));

}  // namespace
}  // namespace typesetter
