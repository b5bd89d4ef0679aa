// Typesetting structure: the title page, the paragraph loop with its headings,
// and the chapter title pages.
#include "typesetter/engine.h"

#include <algorithm>
#include <string_view>

#include "typesetter/charclass.h"
#include "typesetter/displaytext.h"
#include "typesetter/filetitle.h"
#include "typesetter/heading.h"
#include "typesetter/linefill.h"
#include "typesetter/lines.h"
#include "typesetter/pages.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

using View = std::u32string_view;

// The title for the title page: escaped, every run of blanks a "<br>".
std::string titleForTitlePage(std::u32string_view title) {
  std::u32string out;
  bool inBlanks = false;
  std::string markup;
  for (char32_t c : title) {
    if (isBlank(c)) {
      if (!inBlanks) markup += escapeHtml(toUtf8(out)) + "<br>";
      out.clear();
      inBlanks = true;
      continue;
    }
    inBlanks = false;
    out += c;
  }
  markup += escapeHtml(toUtf8(out));
  return markup;
}

// The title page. When the text begins with a chapter, page 0 carries the
// title (the chapter title page follows on page 1); otherwise page 0 stays
// blank and page 1 is the title page, whose body jumps to the next page.
void addTitlePage(Pages& pages, std::u32string_view doctitle, const std::string& author, bool chapterFirst) {
  const std::string title =
      titleForTitlePage(doctitle) + "<br><span class=\"author\">" + escapeHtml(author) + "</span>";
  if (chapterFirst) {
    pages.document += "<section id=\"page0\" class=\"rightpage\"><p>" + title + "</p></section>";
    return;
  }
  pages.document += "<section id=\"page0\" class=\"rightpage\">&nbsp;</section>\n";
  pages.pageCount = 1;
  const PageFrame frame{.number = 1,
                        .classAttribute = " class=\"leftpage tobirapage\"",
                        .head = "&nbsp;",
                        .previous = -1,
                        .next = 2,
                        .bodyAttributes = " onClick=\"pagejump(1)\"",
                        .rule = "<hr>\n"};
  pages.document +=
      pageMarkup(frame, columnMarkup(1, "<p class=\"h1\">" + title + "</p>\n", ColumnKind::kFullHeight));
}

constexpr std::string_view kIndexPrefix[] = {"", "", "", " -", " - -", " - - -", " - - - -"};

// The document being typeset: the pages, what the paragraph loop carries from
// one line to the next, and the result.
struct Typesetting {
  Typesetting(const Layout& l, const CharClasses& c) : layout(l), classes(c), pages(l.settings) {}
  const Layout& layout;
  const CharClasses& classes;
  Pages pages;
  ParagraphFill paragraph;
  bool publish = false;
  bool headIsSection = false;  // running heads name sections (no chapters)
  int lastLevel = 0;           // heading level of the last paragraph set or dropped
  bool afterBreak = false;     // a break the manuscript asked for, and no text since
  EngineResult result;
};

// Before a chapter title page, which comes on a left page in spread mode: the
// page being filled is closed when it holds text (it takes the place of a
// blank page, or would be lost under it, or would crowd the chapter title
// page); a blank page goes before a chapter title page that would otherwise
// come on the right.
void prepareChapterPage(Typesetting& d) {
  Pages& pages = d.pages;
  const Settings& s = d.layout.settings;
  auto blankDue = [&] { return s.spreadmode != 0 && (pages.pageCount + s.startpageisleft) % 2 == 0; };
  if ((blankDue() && !pages.column.empty()) || !pages.page.empty()) closeLastPage(pages);
  if (blankDue()) closePageWith(pages, "&nbsp;<!--blankpage for h2-->", PageKind::kBlank);
}

// A heading of levels 2 to 6: an index entry, the breaks before it, and the
// running head it starts.
void beginHeading(Typesetting& d, int level, View text) {
  Pages& pages = d.pages;
  const std::u32string plain = plainText(withoutMarks(text));
  d.result.index.push_back({std::string(kIndexPrefix[level]) + " " + toUtf8(plain),
                            pages.pageCount == 0 ? 1 : pages.pageCount + 2});
  if (pages.columnLines > 1) {
    if (level == 2 || level == 3) pageBreak(pages);
    if (level == 4) columnOrPageBreak(pages);
  }
  if (level == 2) prepareChapterPage(d);
  if ((level == 2 && !d.headIsSection) || (level == 3 && d.headIsSection))
    pages.sectionTitleMarkup = escapeHtml(toUtf8(plain));
}

// The breaks a line asks for before it: the next page, the next page that
// begins a spread as a chapter's does (改丁) or the next right-hand page
// (改見開き), the next column.
void breakBefore(Typesetting& d, PageBreak kind) {
  Pages& pages = d.pages;
  if (kind != PageBreak::kNone) d.afterBreak = true;
  const Settings& s = d.layout.settings;
  const auto nextIsLeft = [&] { return isLeftPage(s, pages.pageCount + 1); };
  switch (kind) {
    case PageBreak::kNone:
      return;
    case PageBreak::kColumn:
      if (!pages.column.empty()) columnOrPageBreak(pages);
      return;
    case PageBreak::kPage:
      closeLastPage(pages);
      return;
    case PageBreak::kRecto:
    case PageBreak::kSpread:
      closeLastPage(pages);
      if (s.spreadmode != 0 && nextIsLeft() != (kind == PageBreak::kRecto))
        closePageWith(pages, "&nbsp;", PageKind::kBlank);
      return;
  }
}

// A paragraph's lines under its layout: the rules of a shorter line (字詰め),
// less the wrapped lines' indent; the indents and the room left at the foot.
// An indent leaves at least one position. The layout counts positions of
// body text; a heading's are larger.
struct ParagraphLayout {
  LineRules rules;
  double first = 0, wrapped = 0;
  double raise = -1;  // below zero: not set at the foot
};

ParagraphLayout paragraphLayout(const Typesetting& d, const std::string& headingClass, const LineLayout& l) {
  double capacity = d.layout.lineCapacity(headingClass);
  const double scale = capacity > 0 ? d.layout.lineCapacity("") / capacity : 1;
  if (l.lineLength > 0 && l.lineLength / scale < capacity) capacity = l.lineLength / scale;
  const double most = capacity > 1 ? capacity - 1 : 0;
  const double wrapped = std::min(l.wrapIndent / scale, most);
  return {.rules = lineRulesOf(d.layout, d.classes, headingClass, capacity - wrapped),
          .first = std::min(l.indent / scale, most),
          .wrapped = wrapped,
          .raise = l.raise < 0 ? -1 : std::min(l.raise / scale, capacity - wrapped)};
}

// One paragraph: body text (level 0) or a heading of levels 2 to 6.
void typesetParagraph(Typesetting& d, int level, View text, const LineLayout& layout) {
  const std::string headingClass = level > 0 ? "h" + std::to_string(level) : "";
  if (level > 0) beginHeading(d, level, text);
  // A chapter heading stands centred on its own page, whatever its indent.
  LineLayout own = layout;
  if (level == 2) own.indent = own.wrapIndent = 0;
  const ParagraphLayout pl = paragraphLayout(d, headingClass, own);
  const LineRules& rules = pl.rules;
  beginParagraph(d.paragraph, d.pages, level > 0 ? " class=\"" + headingClass + "\"" : "");
  if (pl.first > 0 || pl.wrapped > 0) {
    indentParagraph(d.paragraph, pl.first, pl.wrapped);
    d.result.spans = true;
  }
  fillLine(d.paragraph, rules, d.pages, text);
  if (pl.raise >= 0) {
    alignToFoot(d.paragraph, rules, d.pages, pl.raise);
    d.result.spans = true;
  }
  endParagraph(d.paragraph, rules, d.pages);
  // A chapter heading has a page of its own.
  if (level == 2) {
    closeColumn(d.pages, ColumnKind::kFullHeight);
    closePageWith(d.pages, d.pages.page, PageKind::kChapterTitle);
  }
}

// One line of the text as a paragraph, or nothing: empty lines after a
// chapter heading or before any text, and title lines, are dropped.
void typesetLine(Typesetting& d, View line, const LineLayout& layout) {
  breakBefore(d, layout.breakBefore);
  // Empty lines do not open the page a break began.
  if (line.empty() && d.afterBreak) return;
  d.afterBreak = false;
  if (d.publish && line.empty() && (d.lastLevel == 2 || d.pages.charCount == 0)) return;
  View text = line;
  const int level = d.publish ? parseHeading(line, &text) : 0;
  d.lastLevel = level;
  if (level != 1) typesetParagraph(d, level, text, layout);
}

bool hasReaderMarks(View text) { return std::any_of(text.begin(), text.end(), isLayoutMark); }

}  // namespace

EngineResult typesetDocument(const Layout& layout, std::u32string_view text, std::u32string_view doctitle,
                             std::u32string_view author, const BookLayout& book) {
  const Settings& s = layout.settings;
  const CharClasses classes(s);
  Typesetting d(layout, classes);
  d.publish = s.publishmode != 0;

  const std::vector<View> lines = splitLines(text);
  const HeadingSummary headings = summarizeHeadings(lines);
  if (d.publish && headings.titleLines > 1)
    d.result.warnings += "[Warning!] 作品タイトル（# から始まる行）が複数あります。\n";
  d.headIsSection = !headings.hasChapter && headings.hasSection;

  // A title line names the work (and the author) instead of the file name.
  std::u32string titleText(doctitle), authorText(author);
  View titleLine;
  if (findTitleLine(text, &titleLine)) {
    View title = titleLine, auth;
    if (splitAuthor(titleLine, AuthorBracket::kFirst, &title, &auth)) authorText = plainText(auth);
    titleText = plainText(title);
  }
  d.result.doctitle = toUtf8(titleText);
  d.result.author = toUtf8(authorText);
  d.pages.titleMarkup = escapeHtml(d.result.doctitle);
  // About 5.3 bytes of mark-up per character on a novel with ruby and line
  // boxes; reserving a little more spares the copy of a whole novel's mark-up
  // when the buffer would grow at its end (pages not written stay untouched).
  // The title page is appended, not assigned: assigning would drop the
  // reserved buffer.
  d.pages.document.reserve(text.size() * 7 + 4096);
  if (d.publish && s.startpageisleft) addTitlePage(d.pages, titleText, d.result.author, headings.chapterFirst);

  // Empty lines at the very end are dropped.
  size_t count = lines.size();
  while (count > 0 && lines[count - 1].empty()) --count;
  const LineLayout plain;
  for (size_t i = 0; i < count; ++i) typesetLine(d, lines[i], i < book.lines.size() ? book.lines[i] : plain);
  closeLastPage(d.pages);

  // The colophon: body text on a page of its own.
  if (!book.colophon.empty()) {
    const std::vector<View> colophon = splitLines(book.colophon);
    size_t end = colophon.size();
    while (end > 0 && colophon[end - 1].empty()) --end;
    for (size_t i = 0; i < end; ++i)
      typesetParagraph(d, 0, colophon[i], i < book.colophonLines.size() ? book.colophonLines[i] : plain);
    closeLastPage(d.pages);
  }
  d.result.spans = d.result.spans || hasReaderMarks(text) || hasReaderMarks(book.colophon);

  d.result.pages = std::move(d.pages.document);
  d.result.pageCount = d.pages.pageCount;
  d.result.charCount = d.pages.charCount;
  return std::move(d.result);
}

}  // namespace typesetter
