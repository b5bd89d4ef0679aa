// Document structure: the title page, the paragraph loop with its headings,
// and the chapter title pages.
#include "typesetter/engine.h"

#include <algorithm>
#include <cmath>

#include "typesetter/boxes.h"
#include "typesetter/charclass.h"
#include "typesetter/displaytext.h"
#include "typesetter/linebreak.h"
#include "typesetter/markup.h"
#include "typesetter/pages.h"
#include "typesetter/paragraphs.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

// The title's lines on the title page: every run of blanks ends one.
std::vector<std::u32string> titleLinesOf(std::u32string_view title) {
  std::vector<std::u32string> lines(1);
  bool inBlanks = false;
  for (char32_t c : title) {
    if (isBlank(c)) {
      if (!inBlanks) lines.emplace_back();
      inBlanks = true;
      continue;
    }
    inBlanks = false;
    lines.back() += c;
  }
  return lines;
}

constexpr std::string_view kIndexPrefix[] = {"", "", "", " -", " - -", " - - -", " - - - -"};

// The document being typeset: the pages, what the paragraph loop carries from
// one paragraph to the next, the buffers each paragraph reuses, and the result.
struct Book {
  Book(const Layout& l, const CharClasses& c) : layout(l), classes(c), pages(l.settings) {}
  const Layout& layout;
  const CharClasses& classes;
  Pages pages;
  bool publish = false;
  bool headIsSection = false;  // running heads name sections (no chapters)
  int lastLevel = 0;           // heading level of the last paragraph set or dropped
  bool afterBreak = false;     // a break the manuscript asked for, and no text since
  bool afterLineBlock = false; // the last paragraph set is a run-on heading
  FlatParagraph flat;
  BreakBuffers breaking;
  std::string lineMarkup;
  std::vector<size_t> lineEnds;
  EngineResult result;
};

// Before a chapter title page, which comes on a left page in spread mode: the
// page being filled is closed when it holds text (it takes the place of a
// blank page, or would be lost under it, or would crowd the chapter title
// page); a blank page goes before a chapter title page that would otherwise
// come on the right.
void prepareChapterPage(Book& d) {
  Pages& pages = d.pages;
  const Settings& s = d.layout.settings;
  auto blankDue = [&] { return s.spreadmode != 0 && (pages.pageCount + s.startpageisleft) % 2 == 0; };
  if ((blankDue() && !pages.column.empty()) || !pages.page.empty()) closeLastPage(pages);
  if (blankDue()) closePageWith(pages, "&nbsp;<!--blankpage for h2-->", PageKind::kBlank);
}

// A heading of levels 2 to 6: the breaks before it and the running head it
// starts.
void beginHeading(Book& d, int level, int lineBlock, std::u32string_view plain) {
  Pages& pages = d.pages;
  // A run-on heading is kept with at least two lines after its block: where
  // the column has no room for them, it begins the next column or page.
  if (lineBlock > 0) {
    if (pages.columnLines > 0 && pages.columnLines + lineBlock + 2 > d.layout.settings.lpp)
      columnOrPageBreak(pages);
  } else if (pages.columnLines > 1) {
    if (level == 2 || level == 3) pageBreak(pages);
    if (level == 4) columnOrPageBreak(pages);
  }
  if (level == 2) prepareChapterPage(d);
  if ((level == 2 && !d.headIsSection) || (level == 3 && d.headIsSection))
    pages.sectionTitleMarkup = headMarkup(plain, d.layout.settings);
}

// The breaks a paragraph asks for before it: the next page, the next page
// that begins a spread as a chapter's does or the next right-hand page, the
// next column.
void breakBefore(Book& d, PageBreak kind) {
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
// An indent leaves a quarter of the line (at least one position) to the text:
// a larger one (a 999字下げ) would set one character a line, each with its
// blank room and line box, and make the preview many times the manuscript.
// The layout counts positions of body text; a heading's are larger.
struct ParagraphLayout {
  double capacity = 0;  // a wrapped line's
  double first = 0, wrapped = 0;
  double raise = -1;  // below zero: not set at the foot
};

ParagraphLayout paragraphLayout(const Book& d, const std::string& headingClass, const LineLayout& l) {
  double capacity = d.layout.lineCapacity(headingClass);
  const double scale = capacity > 0 ? d.layout.lineCapacity("") / capacity : 1;
  if (l.lineLength > 0 && l.lineLength / scale < capacity) capacity = l.lineLength / scale;
  const double most = capacity > 1 ? capacity - std::max(1.0, std::ceil(capacity / 4)) : 0;
  const double wrapped = std::min(l.wrapIndent / scale, most);
  return {.capacity = capacity - wrapped,
          .first = std::min(l.indent / scale, most),
          .wrapped = wrapped,
          .raise = l.raise < 0 ? -1 : std::min(l.raise / scale, capacity - wrapped)};
}

// Run limits: cpl x 2 latin letters, cpl no-break characters, a full line
// each. A heading's line is shorter; its runs are limited to its line.
LineRules lineRulesOf(const Book& d, double capacity, double firstLineFrom) {
  const double runLine = std::min<double>(d.layout.settings.cpl, capacity);
  return {.classes = d.classes,
          .capacity = capacity,
          .firstLineFrom = firstLineFrom,
          .latinRunLimit = runLine > 0 ? static_cast<size_t>(runLine * 2) : 0,
          .noBreakRunLimit = runLine > 0 ? static_cast<size_t>(runLine) : 0};
}

// One paragraph: body text (level 0) or a heading of levels 2 to 6.
void typesetParagraph(Book& d, const Paragraph& paragraph, int level) {
  const std::string headingClass = level > 0 ? "h" + std::to_string(level) : "";
  std::u32string plain;
  if (level > 0) {
    plain = plainText(paragraph.inlines);
    beginHeading(d, level, paragraph.lineBlock, plain);
  }
  // A chapter heading stands centred on its own page, whatever its indent.
  LineLayout own = paragraph.layout;
  if (level == 2) own.indent = own.wrapIndent = 0;
  const ParagraphLayout pl = paragraphLayout(d, headingClass, own);
  const int firstLine = beginParagraph(d.pages);
  // The index jumps to the page that shows the heading.
  if (level > 0)
    d.result.index.push_back({std::string(kIndexPrefix[level]) + " " + toUtf8(shortened(plain, d.layout.settings)),
                              d.pages.pageCount + 1});
  if (pl.first > 0 || pl.wrapped > 0) d.result.spans = true;

  flatten(paragraph.inlines, d.classes, d.flat);
  const LineRules rules = lineRulesOf(d, pl.capacity, pl.first - pl.wrapped);
  const BrokenParagraph& broken = breakParagraph(d.flat, rules, d.breaking);
  LineShape shape{.capacity = pl.capacity,
                  .styledCapacity = d.layout.lineCapacity(headingClass),
                  .firstIndent = pl.first,
                  .wrapIndent = pl.wrapped};
  if (pl.raise >= 0) {
    shape.footRoom = pl.capacity - pl.raise - broken.lastLinePos;
    d.result.spans = true;
  }
  d.lineMarkup.clear();
  writeLines(d.flat, broken, shape, d.lineMarkup, d.lineEnds);
  // A run-on heading of one line stands centred in its block of lines; a
  // longer one takes its own lines.
  const int headingLines = static_cast<int>(broken.lines.size());
  const int block = level > 0 && headingLines == 1 ? std::max(paragraph.lineBlock, 1) : headingLines;
  std::string classes = level > 0 ? headingClass : "";
  if (block > headingLines) classes += " lines" + std::to_string(block) + "of1";
  // A block with a rule round it (罫囲み) rules each of its paragraphs.
  if (paragraph.layout.boxed) classes += classes.empty() ? "boxed" : " boxed";
  const std::string classAttribute = classes.empty() ? "" : " class=\"" + classes + "\"";
  // The block's lines beyond the heading's count as its own (its line
  // description covers the block).
  d.pages.columnLines += block - std::min(block, headingLines);
  setParagraphLines(d.pages, firstLine,
                    {.classAttribute = classAttribute,
                     .markup = d.lineMarkup,
                     .lineEnds = d.lineEnds,
                     .lines = broken.lines,
                     .chars = broken.chars});
  // A chapter heading has a page of its own.
  if (level == 2) {
    closeColumn(d.pages, ColumnKind::kFullHeight);
    closePageWith(d.pages, d.pages.page, PageKind::kChapterTitle);
  }
}

// A paragraph of body text or a heading. An empty line of body text is not
// set at the head of a page, as in a printed book, so that no page begins
// with one and none is made of empty lines only.
void setParagraph(Book& d, const Paragraph& paragraph, int level) {
  if (level != 0 || !isEmpty(paragraph)) {
    typesetParagraph(d, paragraph, level);
    return;
  }
  if (!nextLineBeginsPage(d.pages)) addEmptyLine(d.pages);
}

// One paragraph of the body, or nothing: empty lines after a chapter heading
// or before any text, and title lines, are dropped.
void typesetLine(Book& d, const Paragraph& paragraph, bool lineBlockFollows) {
  // The block of a run-on heading is its space: the empty lines of the
  // manuscript around it are not set.
  if (d.publish && isEmpty(paragraph) && paragraph.layout.breakBefore == PageBreak::kNone &&
      (d.afterLineBlock || lineBlockFollows))
    return;
  // A centred page begins a page; it lasts up to the next break.
  PageBreak kind = paragraph.layout.breakBefore;
  if (paragraph.layout.centredPage && kind == PageBreak::kNone) kind = PageBreak::kPage;
  breakBefore(d, kind);
  if (kind != PageBreak::kNone) d.pages.centred = paragraph.layout.centredPage;
  // Empty lines do not open the page a break began.
  if (isEmpty(paragraph) && d.afterBreak) return;
  d.afterBreak = false;
  if (d.publish && isEmpty(paragraph) && (d.lastLevel == 2 || d.pages.charCount == 0)) return;
  const int level = d.publish ? paragraph.level : 0;
  d.lastLevel = level;
  d.afterLineBlock = level > 0 && paragraph.lineBlock > 0;
  if (level != 1) setParagraph(d, paragraph, level);
}

bool hasSpans(const std::vector<Inline>& inlines) {
  return std::any_of(inlines.begin(), inlines.end(), [](const Inline& in) {
    return in.kind == Inline::Kind::kSpan || in.kind == Inline::Kind::kFoot || hasSpans(in.children);
  });
}

size_t textSize(const std::vector<Inline>& inlines) {
  size_t n = 0;
  for (const Inline& in : inlines) n += in.text.size() + textSize(in.children);
  return n;
}

// The paragraphs to set: empty ones at the very end are dropped.
size_t setCount(const std::vector<Paragraph>& paragraphs) {
  size_t count = paragraphs.size();
  while (count > 0 && isEmpty(paragraphs[count - 1])) --count;
  return count;
}

}  // namespace

EngineResult typesetBook(const Layout& layout, const Document& document, std::u32string_view doctitle,
                         std::u32string_view author) {
  const Settings& s = layout.settings;
  const CharClasses classes(s);
  Book d(layout, classes);
  d.publish = s.publishmode != 0;
  if (d.publish && document.titleLines > 1)
    d.result.warnings += "[Warning!] 作品タイトル（# から始まる行）が複数あります。\n";
  d.headIsSection = !document.hasChapter && document.hasSection;

  // A title line names the work (and the author) instead of the file name.
  const std::u32string_view titleText = document.hasTitle ? std::u32string_view(document.title) : doctitle;
  const std::u32string_view authorText = document.hasAuthor ? std::u32string_view(document.author) : author;
  d.result.doctitle = toUtf8(titleText);
  d.result.author = toUtf8(authorText);
  d.pages.titleMarkup = headMarkup(titleText, s);
  // About 5.3 bytes of mark-up per character on a novel with ruby and line
  // boxes; reserving a little more spares the copy of a whole novel's mark-up
  // when the buffer would grow at its end (pages not written stay untouched).
  size_t chars = document.body.size() + document.colophon.size();
  for (const Paragraph& p : document.body) chars += textSize(p.inlines);
  for (const Paragraph& p : document.colophon) chars += textSize(p.inlines);
  d.pages.document.reserve(chars * 7 + 4096);
  if (d.publish && s.startpageisleft) addTitlePage(d.pages, titleLinesOf(titleText), authorText);

  const size_t count = setCount(document.body);
  const std::vector<Paragraph>& body = document.body;
  // The next paragraph after i that is not empty: found once for a run of
  // empty lines, not again for each of them.
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    if (next <= i)
      for (next = i + 1; next < count && isEmpty(body[next]);) ++next;
    const bool lineBlockFollows = next < count && body[next].level > 0 && body[next].lineBlock > 0;
    typesetLine(d, body[i], lineBlockFollows);
  }
  closeLastPage(d.pages);
  d.pages.centred = false;

  // The colophon: body text on a page of its own.
  if (!document.colophon.empty()) {
    const size_t end = setCount(document.colophon);
    for (size_t i = 0; i < end; ++i) setParagraph(d, document.colophon[i], 0);
    closeLastPage(d.pages);
  }
  for (const auto* part : {&document.body, &document.colophon})
    for (const Paragraph& p : *part) d.result.spans = d.result.spans || hasSpans(p.inlines);

  d.result.pages = std::move(d.pages.document);
  d.result.places = std::move(d.pages.places);
  d.result.pageCount = d.pages.pageCount;
  d.result.charCount = d.pages.charCount;
  return std::move(d.result);
}

EngineResult typesetDocument(const Layout& layout, std::u32string_view text, std::u32string_view doctitle,
                             std::u32string_view author) {
  return typesetBook(layout, documentFromText(text, layout.settings), doctitle, author);
}

}  // namespace typesetter
