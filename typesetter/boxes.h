// A paragraph flattened for line breaking: the inline tree in document
// order as a list of boxes, each with its width on the line, its break
// classes and what it shows. The breaker (linebreak.h) reads only this; the
// mark-up (markup.h) writes the boxes of each line.
#ifndef TYPESETTER_BOXES_H_
#define TYPESETTER_BOXES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "typesetter/charclass.h"
#include "typesetter/document.h"

namespace typesetter {

struct Box {
  enum class Kind : uint8_t {
    kChar,        // one character `c` of the text or of a ruby base
    kMark,        // a combining mark or variation selector `c`: it goes with what stands before it
    kGroupOpen,   // a ruby or emphasis group begins; its base follows
    kGroupClose,  // the group's base ends; its reading is `text`
    kUnit,        // upright or small characters `text` set as one unit of kind `unit`
    kSideLine,    // the side line drawn from here on changes to `sideLine`
    kFoot,        // what follows is set at the foot of the line
  };
  Kind kind = Kind::kChar;
  uint8_t cls = 0;      // kChar: the CharClassBits of `c`
  int8_t sideLine = -1; // kChar, kUnit, kSideLine: the side line beside it (a SpanKind), or -1
  SpanKind unit = SpanKind::kUpright;
  char32_t c = 0;
  // kChar: its width in full-width positions; kUnit: the unit's; kGroupClose:
  // the reading's (half a character's width for each of its characters).
  double width = 0;
  uint32_t count = 0;  // kUnit: the characters it shows
  uint32_t textFrom = 0, textTo = 0;  // kUnit, kGroupClose: the text in FlatParagraph::text

  bool is(Kind k) const { return kind == k; }
};

struct FlatParagraph {
  std::vector<Box> boxes;
  std::u32string text;  // readings and units

  std::u32string_view textOf(const Box& b) const {
    return std::u32string_view(text).substr(b.textFrom, b.textTo - b.textFrom);
  }
  void clear() {
    boxes.clear();
    text.clear();
  }
};

// The positions a unit takes on the line: upright text one, in one square;
// small characters half their width each.
double unitWidth(SpanKind kind, std::u32string_view text);

// Flattens `inlines` into `out` (cleared first). Side lines nest: the
// innermost is drawn. A unit shows the text of what it holds.
void flatten(const std::vector<Inline>& inlines, const CharClasses& classes, FlatParagraph& out);

}  // namespace typesetter

#endif  // TYPESETTER_BOXES_H_
