// The line breaker as a function: a paragraph's boxes and a line length in,
// the lines out, each written back as the text it holds ("|" at each break,
// "^" before a character that hangs beyond the line's end, a group as
// {base|reading}, a widened one as {base|reading:width}).
#include "typesetter/linebreak.h"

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
  double width = 0;  // of the open group, when widened
  for (size_t k = 0; k < b.lines.size(); ++k) {
    if (k > 0) out += "|";
    const bool last = k + 1 == b.lines.size();
    const size_t to = last ? flat.boxes.size() : b.lines[k + 1].first;
    for (size_t i = b.lines[k].first; i < to; ++i) {
      if (!last && i == b.lines[k].boxEnd && i < to) out += "^";
      const Box& box = flat.boxes[i];
      switch (box.kind) {
        case Box::Kind::kChar:
        case Box::Kind::kMark:
          appendUtf8(out, box.c);
          break;
        case Box::Kind::kGroupOpen:
          out += "{";
          for (const Widening& w : b.widenings)
            if (w.box == i) width = w.width;
          break;
        case Box::Kind::kGroupClose:
          out += "|" + toUtf8(flat.textOf(box));
          if (width > 0) out += ":" + formatNumber(width);
          out += "}";
          width = 0;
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
    {"an opening bracket may not end a line", U"あい「う", 3, "あい|「う"},
    {"a latin run that ends at the line's end stays", U"ああabい", 3, "ああab|い"},
    {"a latin run that runs past the end moves whole", U"あああabい", 3, "あああ|abい"},
    {"a no-break run moves whole", U"ああ……い", 3, "ああ|……い"},
    {"a ruby group moves whole", U"ああ{漢字|かんじ}", 3, "ああ|{漢字|かんじ}"},
    {"a reading longer than its base widens the group", U"あ{字|かんじ}い", 4, "あ{字|かんじ:1.5}い"},
    {"a widened group that no longer fits begins the next line", U"ああ{字|かんじ}", 3, "ああ|{字|かんじ:1.5}"},
    {"a base longer than a line is cut", U"{漢字漢字漢|かんじ}", 3, "{漢字漢|字漢|かんじ}"},
    {"the first line's indent shortens it", U"あいうえお", 3, "あ|いうえ|お", 2},
};

INSTANTIATE_TEST_SUITE_P(Kinsoku, LineBreak, ::testing::ValuesIn(kBreakCases));

}  // namespace
}  // namespace typesetter
