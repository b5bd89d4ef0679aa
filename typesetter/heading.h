// Heading lines of the manuscript: "#" to "######" at the start of a line.
// The heading grammar lives here alone: the paragraph loop's headings, the
// title line, and the facts about the whole text that the title count, the
// running heads and the title page depend on.
#ifndef TYPESETTER_HEADING_H_
#define TYPESETTER_HEADING_H_

#include <string_view>
#include <vector>

namespace typesetter {

// One to six "#", optional blanks, a heading text of at least one character;
// as many "#" as the line has, up to six, provided the text stays non-empty.
// Returns the level (0: not a heading) and sets `*text` to the heading text.
int parseHeading(std::u32string_view line, std::u32string_view* text);

// The title line: optional blanks, optional line feeds, "#", optional blanks,
// a character other than "#" (nor a line feed), up to a line feed that must
// follow. Sets `*title` to the title text; false when the text has none.
bool findTitleLine(std::u32string_view text, std::u32string_view* title);

// What the headings of the whole text, cut into its lines, say about it.
struct HeadingSummary {
  int titleLines = 0;         // lines of exactly one "#" and something after
  bool hasChapter = false;    // a line of exactly two "#" and something after
  bool hasSection = false;    // a line of exactly three "#" and something after
};
HeadingSummary summarizeHeadings(const std::vector<std::u32string_view>& lines);

}  // namespace typesetter

#endif  // TYPESETTER_HEADING_H_
