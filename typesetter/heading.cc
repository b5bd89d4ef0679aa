#include "typesetter/heading.h"

#include "typesetter/charclass.h"

namespace typesetter {

namespace {

using View = std::u32string_view;
constexpr size_t npos = View::npos;
constexpr size_t kMaxLevel = 6;

// The "#" marks a line begins with.
size_t leadingMarks(View line) {
  size_t marks = 0;
  while (marks < line.size() && line[marks] == U'#') ++marks;
  return marks;
}

// What may begin the text after the marks: anything (a heading) or anything
// but a mark (a title line).
enum class TextBegins { kAnything, kNotWithAMark };

// Where the text after `from` begins: after the blanks there, unless what
// follows them cannot begin the text (nothing, or a mark it may not begin
// with); then at the last of the blanks. npos when there are no blanks to
// fall back on.
size_t textStart(View line, size_t from, TextBegins begins) {
  size_t k = from;
  while (k < line.size() && isBlank(line[k])) ++k;
  if (k < line.size() && (begins == TextBegins::kAnything || line[k] != U'#')) return k;
  return k > from ? k - 1 : npos;
}

}  // namespace

int parseHeading(View line, View* text) {
  size_t marks = leadingMarks(line);
  if (marks > kMaxLevel) marks = kMaxLevel;
  // Fewer marks when the text would be empty: the last mark is the text.
  for (; marks >= 1; --marks) {
    const size_t start = textStart(line, marks, TextBegins::kAnything);
    if (start != npos) {
      *text = line.substr(start);
      return static_cast<int>(marks);
    }
  }
  return 0;
}

bool findTitleLine(View text, View* title) {
  size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  while (i < text.size() && text[i] == U'\n') ++i;
  if (i >= text.size() || text[i] != U'#') return false;
  const size_t lineEnd = text.find(U'\n', i);
  if (lineEnd == npos) return false;
  const View line = text.substr(i, lineEnd - i);
  const size_t start = textStart(line, 1, TextBegins::kNotWithAMark);
  if (start == npos) return false;
  *title = line.substr(start);
  return true;
}

HeadingSummary summarizeHeadings(const std::vector<View>& lines) {
  HeadingSummary summary;
  for (size_t i = 0; i < lines.size(); ++i) {
    const View line = lines[i];
    const size_t marks = leadingMarks(line);
    // The line feed that ends a line is something after its marks.
    const bool lineFeedAfter = i + 1 < lines.size();
    const bool textAfterMarks = line.size() > marks || lineFeedAfter;
    if (marks == 1 && textAfterMarks) ++summary.titleLines;
    if (marks == 2 && textAfterMarks) summary.hasChapter = true;
    if (marks == 3 && textAfterMarks) summary.hasSection = true;
  }
  return summary;
}

}  // namespace typesetter
