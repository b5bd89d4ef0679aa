// Document structure: the title page, the paragraph loop with its headings,
// and the chapter title pages.
#include "typesetter/engine.h"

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
struct Document {
  Document(const Layout& l, const CharClasses& c) : layout(l), classes(c), pages(l.settings) {}
  const Layout& layout;
  const CharClasses& classes;
  Pages pages;
  ParagraphFill paragraph;
  bool publish = false;
  bool headIsSection = false;  // running heads name sections (no chapters)
  int lastLevel = 0;           // heading level of the last paragraph set or dropped
  EngineResult result;
};

// Before a chapter title page, which comes on a left page in spread mode: the
// page being filled is closed when it holds text (it takes the place of a
// blank page, or would be lost under it, or would crowd the chapter title
// page); a blank page goes before a chapter title page that would otherwise
// come on the right.
void prepareChapterPage(Document& d) {
  Pages& pages = d.pages;
  const Settings& s = d.layout.settings;
  auto blankDue = [&] { return s.spreadmode != 0 && (pages.pageCount + s.startpageisleft) % 2 == 0; };
  if ((blankDue() && !pages.column.empty()) || !pages.page.empty()) closeLastPage(pages);
  if (blankDue()) closePageWith(pages, "&nbsp;<!--blankpage for h2-->", PageKind::kBlank);
}

// A heading of levels 2 to 6: an index entry, the breaks before it, and the
// running head it starts.
void beginHeading(Document& d, int level, View text) {
  Pages& pages = d.pages;
  const std::u32string plain = plainText(text);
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

// One paragraph: body text (level 0) or a heading of levels 2 to 6.
void typesetParagraph(Document& d, int level, View text) {
  const std::string headingClass = level > 0 ? "h" + std::to_string(level) : "";
  if (level > 0) beginHeading(d, level, text);
  const LineRules rules = lineRulesFor(d.layout, d.classes, headingClass);
  beginParagraph(d.paragraph, d.pages, level > 0 ? " class=\"" + headingClass + "\"" : "");
  fillLine(d.paragraph, rules, d.pages, text);
  endParagraph(d.paragraph, rules, d.pages);
  // A chapter heading has a page of its own.
  if (level == 2) {
    closeColumn(d.pages, ColumnKind::kFullHeight);
    closePageWith(d.pages, d.pages.page, PageKind::kChapterTitle);
  }
}

// One line of the text as a paragraph, or nothing: empty lines after a
// chapter heading or before any text, and title lines, are dropped.
void typesetLine(Document& d, View line) {
  if (d.publish && line.empty() && (d.lastLevel == 2 || d.pages.charCount == 0)) return;
  View text = line;
  const int level = d.publish ? parseHeading(line, &text) : 0;
  d.lastLevel = level;
  if (level != 1) typesetParagraph(d, level, text);
}

}  // namespace

EngineResult typesetDocument(const Layout& layout, std::u32string_view text, std::u32string_view doctitle,
                             std::u32string_view author) {
  const Settings& s = layout.settings;
  const CharClasses classes(s);
  Document d(layout, classes);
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
  // About 4.5 bytes of mark-up per character. The title page is appended, not
  // assigned: assigning would drop the reserved buffer.
  d.pages.document.reserve(text.size() * 5 + 4096);
  if (d.publish && s.startpageisleft) addTitlePage(d.pages, titleText, d.result.author, headings.chapterFirst);

  // Empty lines at the very end are dropped.
  size_t count = lines.size();
  while (count > 0 && lines[count - 1].empty()) --count;
  for (size_t i = 0; i < count; ++i) typesetLine(d, lines[i]);
  closeLastPage(d.pages);

  d.result.pages = std::move(d.pages.document);
  d.result.pageCount = d.pages.pageCount;
  d.result.charCount = d.pages.charCount;
  return std::move(d.result);
}

}  // namespace typesetter
