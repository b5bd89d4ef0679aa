// Heading lines of the manuscript: "#" to "######" at the start of a line.
#ifndef TYPESETTER_HEADING_H_
#define TYPESETTER_HEADING_H_

#include <string_view>

namespace typesetter {

// One to six "#", optional blanks, a heading text of at least one character;
// as many "#" as the line has, up to six, provided the text stays non-empty.
// Returns the level (0: not a heading) and sets `*text` to the heading text.
int parseHeading(std::u32string_view line, std::u32string_view* text);

}  // namespace typesetter

#endif  // TYPESETTER_HEADING_H_
