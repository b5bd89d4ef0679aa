// The mark-up of a paragraph's lines, written once their breaks are known:
// characters, ruby groups, runs, units and side lines, the justified box of
// every line but the last, and the blank room of indents and the foot.
// The text is escaped by displaytext.h.
#ifndef TYPESETTER_MARKUP_H_
#define TYPESETTER_MARKUP_H_

#include <string>
#include <string_view>
#include <vector>

#include "typesetter/boxes.h"
#include "typesetter/linebreak.h"

namespace typesetter {

// The shape of a paragraph's lines, in full-width positions.
struct LineShape {
  double capacity = 0;        // the length of a wrapped line's box
  double styledCapacity = 0;  // the length the style sheet gives a line box of the paragraph's class
  double firstIndent = 0;     // blank room before the first line
  double wrapIndent = 0;      // before each wrapped line
  double footRoom = 0;        // blank room before what is set at the foot of the last line
};

// Writes every line of `broken` into `out`, one after the other, and where
// each ends into `lineEnds`. A line's mark-up holds no line break.
void writeLines(const FlatParagraph& paragraph, const BrokenParagraph& broken, const LineShape& shape,
                std::string& out, std::vector<size_t>& lineEnds);

// Blank room of `positions` full-width positions of the paragraph's type.
std::string blankMarkup(double positions);

// The style rules of the spans and blank room, added to the style sheet of a
// book that uses them.
std::string spanStyle();

}  // namespace typesetter

#endif  // TYPESETTER_MARKUP_H_
