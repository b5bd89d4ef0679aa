// The pages of the book: the column, page and document buffers with their
// counters, the mark-up of paragraphs, columns and pages, and the column and
// page breaks built on them.
#ifndef TYPESETTER_PAGES_H_
#define TYPESETTER_PAGES_H_

#include <string>
#include <string_view>

#include <vector>

#include "typesetter/linebreak.h"
#include "typesetter/page_place.h"
#include "typesetter/settings.h"

namespace typesetter {

// What has been closed so far, and where the next line goes.
struct Pages {
  explicit Pages(const Settings& s) : settings(s) {}

  const Settings& settings;

  // Mark-up (UTF-8) of the closed paragraphs of the column being filled, of
  // the closed columns of the page being filled, and of the closed pages.
  std::string column, page, document;
  std::vector<PagePlace> places;  // the closed pages', in order

  int columnLines = 0;      // lines used in the column being filled
  int columnCount = 0;      // columns closed on the page being filled
  int pageCount = 0;        // number of the last page closed
  long long charCount = 0;  // characters of all closed paragraph fragments
  bool centred = false;     // the columns being filled stand centred across their page

  // The empty lines in a row that end the column being filled: where in
  // `column` their p element begins, and its first line (none when 0 lines).
  struct EmptyRun {
    size_t at = 0;
    int firstLine = 0;
    int lines = 0;
  } emptyRun;

  // Running heads, already escaped for mark-up.
  std::string titleMarkup;
  std::string sectionTitleMarkup;
};

// A text that reaches every page (a running head) or the index, at most a
// line's length (latin letters half a position each): a longer one ends in
// "…" within that length, so that a long title or heading is not written
// again in full on every page.
std::u32string shortened(std::u32string_view text, const Settings& s);

// The running head's mark-up of a title or heading: shortened and escaped.
std::string headMarkup(std::u32string_view text, const Settings& s);

// The line description: "3〜5行目(計3行)" or "7行目".
std::string lineRangeText(int from, int to);

// The classes of a page (none in single-page mode).
std::string pageClasses(const Settings& s, int page, std::string_view ownclass);

// The running head: the work title + "&nbsp;" on odd pages, "&nbsp;" + the
// section title on even pages, in spread mode; empty in single-page mode.
std::string runningHead(const Pages& pages, int page);

// "<hr>\n" after a left page other than page 0, in spread mode.
std::string_view spreadRule(const Settings& s, int page);

// True when `page` is a left page in spread mode.
bool isLeftPage(const Settings& s, int page);

// Previous and next page targets of the running head and the page number.
int previousPage(const Settings& s, int page);
int nextPage(const Settings& s, int page);

// One paragraph fragment: its lines `firstLine` to `lastLine` of its column,
// `chars` characters, `content` its mark-up.
struct Fragment {
  std::string_view classAttribute;  // "" or ` class="hN"`
  int firstLine = 1;
  int lastLine = 1;
  long long chars = 0;
  std::string_view content;
};

// The p element of a fragment, closed by the book's end of paragraph.
std::string paragraphMarkup(const Settings& s, const Fragment& fragment);

// The div of column `number`; a chapter title page's column is as high as the
// whole text body; a centred one holds its lines in the middle across it.
enum class ColumnKind { kBody, kFullHeight, kCentred };
std::string columnMarkup(int number, std::string_view content, ColumnKind kind = ColumnKind::kBody);

// The frame of a page: a section with its running head, body and page number.
struct PageFrame {
  int number = 0;
  std::string classes;               // the class attribute's value; none when empty
  std::string head;                  // running head mark-up
  int previous = 0, next = 0;        // targets of the head and the page number
  std::string_view bodyAttributes;   // put into the body's div as they are
  std::string_view rule;             // what follows the section ("<hr>\n" or "")
  bool folio = true;                 // the page number shows in the foot
};
std::string pageMarkup(const PageFrame& frame, std::string_view content);

// Appends a page's mark-up to the document buffer and its place to `places`.
void appendPage(Pages& pages, const PageFrame& frame, std::string_view content);

enum class PageKind { kBody, kChapterTitle, kBlank };

// The frame the settings give page `number` of a kind. A blank page, as in a
// printed book, shows neither running head nor page number.
PageFrame framePage(const Pages& pages, int number, PageKind kind);

// Adds a fragment to the column being filled and counts its characters; its
// last line is the column's current line.
void addFragment(Pages& pages, std::string_view classAttribute, int firstLine, long long chars,
                 std::string_view content);

// Closes the column being filled into the page (the next column number).
void closeColumn(Pages& pages, ColumnKind kind = ColumnKind::kBody);

// Closes page `pageCount + 1` with `content` into the document, and empties the
// column and page buffers.
void closePageWith(Pages& pages, std::string_view content, PageKind kind = PageKind::kBody);

// Starts a paragraph on the next line of the column (or of the next column or
// page when the column is full). Returns the paragraph's first line in its column.
int beginParagraph(Pages& pages);

// A paragraph's lines, written: line k is markup[lineEnds[k - 1], lineEnds[k]).
struct ParagraphLines {
  std::string_view classAttribute;  // "" or ` class="hN"`
  std::string_view markup;
  const std::vector<size_t>& lineEnds;
  const std::vector<BrokenLine>& lines;  // where each begins, its characters, its line feed
  long long chars = 0;                   // the paragraph's characters
};

// True when the next line would be the first of a page: nothing is set on
// the page yet, or its last column is full.
bool nextLineBeginsPage(const Pages& pages);

// Sets an empty line on the next line of the column. Empty lines in a row
// share one p element, a line each (the book's end of paragraph once a line):
// a run of them costs a few bytes a line, not a paragraph's mark-up each.
void addEmptyLine(Pages& pages);

// Sets the lines of a paragraph begun on line `firstLine` of the column: a
// line break between lines of one column, and where the column ends, the
// paragraph goes on as a new fragment in the next column or page.
void setParagraphLines(Pages& pages, int firstLine, const ParagraphLines& paragraph);

// The title page (扉), in publishing mode with the first page on the left:
// page 0 only pairs the first spread and stays blank (print leaves it out),
// page 1 is the title page, without a page number, whose body jumps to the
// next page; also when the text begins with a chapter, whose title page then
// follows on the next left page. `title` is in lines.
void addTitlePage(Pages& pages, const std::vector<std::u32string>& title, std::u32string_view author);

// Break sequences.
void pageBreak(Pages& pages);          // close the column and the page
void columnOrPageBreak(Pages& pages);  // a column break while the page has room, else a page break
void closeLastPage(Pages& pages);      // closes the page being filled, if it holds anything

}  // namespace typesetter

#endif  // TYPESETTER_PAGES_H_
