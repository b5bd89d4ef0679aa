/*
 * Builds the book's HTML page by page: paragraph mark-up goes into the `column` buffer, closed
 * columns into `page`, and closed pages into `document`. Each closed page also leaves a PagePlace
 * with its offsets. beginParagraph, addEmptyLine and setParagraphLines count lines against
 * settings.lpp. When a column fills they call columnOrPageBreak, which closes the column while
 * settings.column allows another on the page and otherwise closes the page. Page sides, classes,
 * running heads and jump targets all follow from the page number and the spread settings.
 */
#include "typesetter/pages.h"

#include "typesetter/charclass.h"
#include "typesetter/displaytext.h"
#include "typesetter/utf8.h"

namespace typesetter {

std::u32string shortened(std::u32string_view text, const Settings& s) {
  // A line length below one still leaves room for the "…" itself.
  const double most = s.cpl > 1 ? s.cpl : 1;
  double width = 0;
  for (char32_t c : text) width += charWidth(c);
  if (width <= most) return std::u32string(text);
  // What fits with the "…" after it.
  std::u32string out;
  // Width starts at one position, reserved for the "…". With cpl 10 and twelve full-width
  // characters, nine are kept and the "…" is the tenth position.
  width = 1;
  for (char32_t c : text) {
    if (width + charWidth(c) > most) break;
    width += charWidth(c);
    out += c;
  }
  return out + U"…";
}

std::string headMarkup(std::u32string_view text, const Settings& s) {
  return escapeHtml(toUtf8(shortened(text, s)));
}

std::string lineRangeText(int from, int to) {
  if (from == to) return std::to_string(to) + "行目";
  return std::to_string(from) + "〜" + std::to_string(to) + "行目(計" +
         std::to_string(to - from + 1) + "行)";
}

bool isLeftPage(const Settings& s, int page) {
  const bool odd = page % 2 != 0;
  // With the first page on the left, odd pages are left pages; otherwise even ones are.
  return s.startpageisleft ? odd : !odd;
}

std::string pageClasses(const Settings& s, int page, std::string_view ownclass) {
  if (!s.spreadmode) return {};
  std::string value = isLeftPage(s, page) ? "leftpage" : "rightpage";
  if (!ownclass.empty()) {
    value += ' ';
    value += ownclass;
  }
  return value;
}

std::string runningHead(const Pages& pages, int page) {
  if (!pages.settings.spreadmode) return {};
  if (page % 2 != 0) return pages.titleMarkup + "&nbsp;";
  return "&nbsp;" + pages.sectionTitleMarkup;
}

std::string_view spreadRule(const Settings& s, int page) {
  if (s.spreadmode && page != 0 && isLeftPage(s, page)) return "<hr>\n";
  return {};
}

int previousPage(const Settings& s, int page) {
  const int odd = page % 2 != 0 ? 1 : 0;
  if (!s.spreadmode) return page - 1;
  // Targets the left page of the previous spread, from either page of a spread. With
  // startpageisleft, pages 4 and 5 both give 3; otherwise pages 3 and 4 both give 2.
  return s.startpageisleft ? page - 1 - odd : page - 1 - (1 - odd);
}

int nextPage(const Settings& s, int page) {
  const int odd = page % 2 != 0 ? 1 : 0;
  if (!s.spreadmode) return page + 1;
  // Targets the right page of the next spread. With startpageisleft, pages 4 and 5 both give 6;
  // otherwise pages 3 and 4 both give 5.
  return s.startpageisleft ? page + 1 + (1 - odd) : page + 1 + odd;
}

std::string paragraphMarkup(const Settings& s, const Fragment& f) {
  std::string p;
  // The 160 extra bytes leave room for the tag, class and data-dscr attribute around the content.
  p.reserve(f.content.size() + 160);
  p += "<p";
  p += f.classAttribute;
  p += " data-dscr=\"";
  p += lineRangeText(f.firstLine, f.lastLine);
  p += " / ";
  p += std::to_string(f.chars);
  p += "文字\">";
  p += f.content;
  p += s.endofpara;
  p += "</p>\n";
  return p;
}

std::string columnMarkup(int number, std::string_view content, ColumnKind kind) {
  std::string div = "<div class=\"column columnof" + std::to_string(number);
  if (kind == ColumnKind::kFullHeight) div += " fullheight";
  if (kind == ColumnKind::kCentred) div += " centred";
  div += "\">\n";
  div += content;
  div += "</div>\n";
  return div;
}

namespace {

// The section's opening tag.
std::string sectionOpening(const PageFrame& f) {
  std::string out = "<section id=\"page" + std::to_string(f.number) + "\"";
  if (!f.classes.empty()) out += " class=\"" + f.classes + "\"";
  return out + ">";
}

// The section's content: running head, body and page number.
std::string sectionContent(const PageFrame& f, std::string_view content) {
  std::string out = "\n";
  out.reserve(content.size() + 400);
  out += "<div class=\"sechead\" onClick=\"pagejump(" + std::to_string(f.previous) + ")\">" + f.head +
         "</div>\n";
  out += "<div class=\"secbody\"";
  out += f.bodyAttributes;
  out += ">\n";
  out += content;
  out += "</div>\n";
  out += "<div class=\"secfoot\" onClick=\"pagejump(" + std::to_string(f.next) + ")\">" +
         (f.folio ? std::to_string(f.number) : "") + "</div>\n";
  return out;
}

// What follows the section's closing tag.
std::string sectionEnd(const PageFrame& f) { return "</section>\n" + std::string(f.rule); }

// Appends a section in its three parts to the document buffer, and `place`,
// with where they stand, to the pages' places.
void appendSection(Pages& pages, PagePlace place, std::string_view opening, std::string_view content,
                   std::string_view closing) {
  // Offsets are taken between appends, so each one marks where a part begins or ends in
  // `document`.
  place.begin = pages.document.size();
  pages.document += opening;
  place.contentBegin = pages.document.size();
  pages.document += content;
  place.contentEnd = pages.document.size();
  pages.document += closing;
  place.end = pages.document.size();
  pages.places.push_back(std::move(place));
}

}  // namespace

std::string pageMarkup(const PageFrame& f, std::string_view content) {
  return sectionOpening(f) + sectionContent(f, content) + sectionEnd(f);
}

void appendPage(Pages& pages, const PageFrame& frame, std::string_view content) {
  // Only whether a rule follows is kept; the rule's text is already in the closing part.
  appendSection(pages, {.number = frame.number, .classes = frame.classes, .rule = !frame.rule.empty()},
                sectionOpening(frame), sectionContent(frame, content), sectionEnd(frame));
}

PageFrame framePage(const Pages& pages, int number, PageKind kind) {
  const Settings& s = pages.settings;
  std::string_view ownclass;
  if (kind == PageKind::kChapterTitle) ownclass = "tobirapage";
  if (kind == PageKind::kBlank) ownclass = "blankpage";
  return {.number = number,
          .classes = pageClasses(s, number, ownclass),
          .head = kind == PageKind::kBlank ? std::string() : runningHead(pages, number),
          .previous = previousPage(s, number),
          .next = nextPage(s, number),
          .bodyAttributes = {},
          .rule = spreadRule(s, number),
          .folio = kind != PageKind::kBlank};
}

void addFragment(Pages& pages, std::string_view classAttribute, int firstLine, long long chars,
                 std::string_view content) {
  pages.column += paragraphMarkup(pages.settings, {.classAttribute = classAttribute,
                                                   .firstLine = firstLine,
                                                   .lastLine = pages.columnLines,
                                                   .chars = chars,
                                                   .content = content});
  pages.charCount += chars;
  pages.emptyRun.lines = 0;
}

bool nextLineBeginsPage(const Pages& pages) {
  const Settings& s = pages.settings;
  // Nothing is set on the page yet, or the column holds all lpp lines and it is the page's last
  // column.
  const bool pageEmpty = pages.columnLines == 0 && pages.columnCount == 0 && pages.page.empty();
  return pageEmpty || (pages.columnLines >= s.lpp && pages.columnCount + 1 >= s.column);
}

void addEmptyLine(Pages& pages) {
  // The line is taken first, since a column or page break inside beginParagraph resets the run;
  // the run then starts afresh in the new column.
  const int line = beginParagraph(pages);
  Pages::EmptyRun& run = pages.emptyRun;
  if (run.lines == 0)
    run = {.at = pages.column.size(), .firstLine = line, .lines = 0};
  else
    pages.column.resize(run.at);
  ++run.lines;
  std::string content;
  for (int k = 1; k < run.lines; ++k) content += pages.settings.endofpara;
  pages.column += paragraphMarkup(
      pages.settings, {.classAttribute = "", .firstLine = run.firstLine, .lastLine = line, .chars = 0, .content = content});
}

void closeColumn(Pages& pages, ColumnKind kind) {
  // A centred page turns its body columns into centred ones; full-height columns stay as they are.
  if (pages.centred && kind == ColumnKind::kBody) kind = ColumnKind::kCentred;
  ++pages.columnCount;
  pages.page += columnMarkup(pages.columnCount, pages.column, kind);
  pages.column.clear();
  pages.columnLines = 0;
  pages.emptyRun.lines = 0;
}

void closePageWith(Pages& pages, std::string_view content, PageKind kind) {
  ++pages.pageCount;
  // The page is appended before the buffers are cleared, because `content` may be a view of
  // `pages.page` itself (see pageBreak).
  appendPage(pages, framePage(pages, pages.pageCount, kind), content);
  pages.column.clear();
  pages.page.clear();
  pages.columnLines = 0;
  pages.columnCount = 0;
  pages.emptyRun.lines = 0;
}

void pageBreak(Pages& pages) {
  closeColumn(pages);
  closePageWith(pages, pages.page);
}

void columnOrPageBreak(Pages& pages) {
  if (pages.columnCount + 1 < pages.settings.column)
    closeColumn(pages);
  else
    pageBreak(pages);
}

void closeLastPage(Pages& pages) {
  // An open column is closed with its page; a page with only closed columns is closed as is; with
  // both empty, no page is added.
  if (!pages.column.empty())
    pageBreak(pages);
  else if (!pages.page.empty())
    closePageWith(pages, pages.page);
}

int beginParagraph(Pages& pages) {
  ++pages.columnLines;
  if (pages.columnLines > pages.settings.lpp) {
    columnOrPageBreak(pages);
    ++pages.columnLines;
  }
  return pages.columnLines;
}

void setParagraphLines(Pages& pages, int firstLine, const ParagraphLines& p) {
  std::string fragment;
  size_t fragmentFrom = 0;  // its first line
  for (size_t k = 0; k < p.lines.size(); ++k) {
    const size_t from = k == 0 ? 0 : p.lineEnds[k - 1];
    // Each line's mark-up is the slice between the previous line end (or 0) and its own.
    fragment.append(p.markup, from, p.lineEnds[k] - from);
    if (k + 1 == p.lines.size()) break;
    // A line break is added only while the column has lines left; the line that fills the column
    // ends the fragment instead.
    if (pages.columnLines < pages.settings.lpp) {
      fragment += p.lines[k].lineFeed ? "<br>\n" : "<br>";
      ++pages.columnLines;
      continue;
    }
    // The last line of the column: the paragraph goes on in the next column
    // or page as a new fragment.
    addFragment(pages, p.classAttribute, firstLine, p.lines[k + 1].chars - p.lines[fragmentFrom].chars, fragment);
    columnOrPageBreak(pages);
    firstLine = 1;
    fragment.clear();
    fragmentFrom = k + 1;
    pages.columnLines = 1;
  }
  // The last fragment's characters run to the paragraph's total.
  addFragment(pages, p.classAttribute, firstLine, p.chars - p.lines[fragmentFrom].chars, fragment);
}

void addTitlePage(Pages& pages, const std::vector<std::u32string>& title, std::u32string_view author) {
  std::string markup;
  for (size_t i = 0; i < title.size(); ++i) {
    if (i > 0) markup += "<br>";
    markup += escapeHtml(toUtf8(title[i]));
  }
  markup += "<br><span class=\"author\">";
  markup += escapeHtml(toUtf8(author));
  markup += "</span>";
  // Page 0 is the blank right page before it: a section with no frame.
  appendSection(pages, {.number = 0, .classes = "rightpage"}, "<section id=\"page0\" class=\"rightpage\">",
                "&nbsp;", "</section>\n");
  // Page 1 is framed below, so the first page the body closes is page 2.
  pages.pageCount = 1;
  // The title page ends the first spread, so the rule follows it; its column counts against
  // neither columnLines nor columnCount.
  const PageFrame frame{.number = 1,
                        .classes = "leftpage tobirapage",
                        .head = "&nbsp;",
                        .previous = -1,
                        .next = 2,
                        .bodyAttributes = " onClick=\"pagejump(1)\"",
                        .rule = "<hr>\n",
                        .folio = false};
  appendPage(pages, frame, columnMarkup(1, "<p class=\"h1\">" + markup + "</p>\n", ColumnKind::kFullHeight));
}

}  // namespace typesetter
