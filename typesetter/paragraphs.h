// Manuscript lines into paragraphs of the document model: heading lines in
// publishing mode, the title line, and the book's own inline notation.
#ifndef TYPESETTER_PARAGRAPHS_H_
#define TYPESETTER_PARAGRAPHS_H_

#include <string_view>
#include <vector>

#include "typesetter/document.h"
#include "typesetter/settings.h"

namespace typesetter {

// The title and author that a title line's text ("title [author]") names,
// as the title page shows them.
void readTitleLine(std::u32string_view titleText, const Settings& settings, Document& document);

// What the heading lines among `lines` say about the text (and the title
// line at its start, read into `document`).
void summarizeLines(const std::vector<std::u32string_view>& lines, const Settings& settings, Document& document);

// A line as a paragraph: a heading line in publishing mode, else body text.
Paragraph paragraphOf(std::u32string_view line, const Settings& settings);

// Every line of `text` as a paragraph.
Document documentFromText(std::u32string_view text, const Settings& settings);

}  // namespace typesetter

#endif  // TYPESETTER_PARAGRAPHS_H_
