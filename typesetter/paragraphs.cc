/*
 * Turns manuscript text into a Document. The lines are split, scanned once for heading facts and a
 * leading title line, and each line then becomes a paragraph read through the inline notation and
 * tagged with its source line.
 */
#include "typesetter/paragraphs.h"

#include "typesetter/filetitle.h"
#include "typesetter/heading.h"
#include "typesetter/lines.h"
#include "typesetter/notation.h"

namespace typesetter {

void readTitleLine(std::u32string_view titleText, const Settings& settings, Document& d) {
  // The title line's notation is read and reduced to plain text before it is split, so the title
  // and author come from its text inlines.
  const std::u32string plain = plainText(readNotation(titleText, settings).inlines);
  std::u32string_view title = plain, author;
  d.hasAuthor = splitAuthor(plain, AuthorBracket::kFirst, &title, &author);
  d.hasTitle = true;
  d.title = title;
  if (d.hasAuthor) d.author = author;
}

void summarizeLines(const std::vector<std::u32string_view>& lines, const Settings& settings, Document& d) {
  const HeadingSummary headings = summarizeHeadings(lines);
  d.titleLines = headings.titleLines;
  d.hasChapter = headings.hasChapter;
  d.hasSection = headings.hasSection;
  // The title line is the first line of the text, after blanks and empty lines.
  std::u32string start;
  for (size_t i = 0; i < lines.size(); ++i) {
    start += lines[i];
    if (i + 1 < lines.size()) start += U'\n';
    if (lines[i].find_first_not_of(U" \u3000\t") != std::u32string_view::npos) break;
  }
  std::u32string_view titleText;
  if (findTitleLine(start, &titleText)) readTitleLine(titleText, settings, d);
}

Paragraph paragraphOf(std::u32string_view line, const Settings& settings) {
  Paragraph p;
  std::u32string_view text = line;
  // In publishing mode the heading marks are parsed off, and `text` becomes the rest of the line.
  if (settings.publishmode) p.level = parseHeading(line, &text);
  p.inlines = readNotation(text, settings).inlines;
  return p;
}

Document documentFromText(std::u32string_view text, const Settings& settings) {
  Document d;
  const std::vector<std::u32string_view> lines = splitLines(text);
  summarizeLines(lines, settings, d);
  d.body.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    d.body.push_back(paragraphOf(lines[i], settings));
    // Source lines count from 1.
    d.body.back().sourceLine = static_cast<int>(i) + 1;
  }
  return d;
}

}  // namespace typesetter
