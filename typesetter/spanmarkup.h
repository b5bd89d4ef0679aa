// The mark-up of what the Aozora reader marks inside a line (aozora.h): the
// spans, and the blank room that sets a line lower (an indent, the foot).
// The line filler calls in here for every reader mark it meets; the marks
// themselves take no room and count nothing.
#ifndef TYPESETTER_SPANMARKUP_H_
#define TYPESETTER_SPANMARKUP_H_

#include <string>
#include <string_view>

#include "typesetter/aozora.h"

namespace typesetter {

// The positions a unit takes on the line: 縦中横 one, upright in one square;
// small characters half their width each.
double unitWidth(SpanKind kind, std::u32string_view text);

// The element around a span's text.
std::string spanOpenTag(SpanKind kind);
inline constexpr std::string_view kSpanCloseTag = "</span>";

// Blank room of `positions` full-width positions of the paragraph's type.
std::string blankMarkup(double positions);

// Where the text after a foot mark begins, until the paragraph's end knows
// how much room goes before it.
inline constexpr std::string_view kFootPlace = "<!--foot-->";

// The style rules of the classes above, added to the style sheet of a book
// that uses them.
std::string spanStyle();

}  // namespace typesetter

#endif  // TYPESETTER_SPANMARKUP_H_
