// Reads the pages that the engine writes back into a structure (pages,
// columns, paragraphs, lines, tokens) and checks them as a reader would:
// line lengths, kinsoku at line starts and ends, line descriptions, and that
// the text of every manuscript line is there, in order.
#ifndef TESTS_TYPESETTER_BOOK_READER_H_
#define TESTS_TYPESETTER_BOOK_READER_H_

#include <string>
#include <string_view>
#include <vector>

#include "typesetter/engine.h"
#include "typesetter/settings.h"

namespace typesetter::testing {

// One thing set on a line: a character, a ruby group (its base; a group cut
// by a line break gives a token on each line), or a latin or no-break span.
struct Token {
  enum Kind { kChar, kGroup, kSpan } kind = kChar;
  std::u32string text;  // what the reader sees (ruby text left out)
  std::u32string reading;  // a group's ruby text
  std::vector<size_t> latinSpans;  // lengths of its latin spans (letters are not
                                   // counted, but the one that fills a span to its limit)
  bool upright = false;     // a span set upright as one unit
  bool cut = false;         // a part of a ruby group cut by a line end
  double spreadWidth = 0;   // the width a widened ruby group takes, 0 if none
  double unitWidth = -1;    // a unit of the reader's spans (縦中横, small characters): its width
  bool closesGroup = false; // the part of a ruby group that its reading follows
  // Positions left out of its width by the line filler: half an em before
  // ('s') or after ('e') a punctuation mark's glyph, a quarter on either
  // side of a middle dot's ('m'), or a space dropped ('d'); the kind of the
  // last such squeeze in it.
  double squeezed = 0;
  char squeeze = 0;
  // A group whose reading overhangs the character before ('b') or after
  // ('a') it more.
  char overhang = 0;
  // Which stretch between changes of side line or style it lies in, and
  // whether a side line is drawn beside it: two marks are a pair only
  // within one stretch without a side line.
  int styleRun = 0;
  bool sideLined = false;
};

struct Line {
  std::vector<Token> tokens;
  bool boxed = false;    // set in a justified box (a line that is not its paragraph's last)
  double boxLength = 0;  // the box's own length, 0 for its class's line
  size_t inBox = 0;      // tokens inside the box; those after it hang
  double blank = 0;      // blank room before or between its tokens (indents, the foot)
  std::u32string text() const;
  double width() const;  // ASCII counts 0.5, combining marks 0, everything else 1; a
                         // widened ruby group, a unit and an upright run their
                         // width; less what is squeezed; blank room
};

struct Paragraph {
  std::string cls;      // first class ("hN"), "" for body text
  std::string block;    // a run-on heading's block class ("lines3of1"), "" for none
  std::string dscr;     // data-dscr value
  int from = 0, to = 0; // line description
  long long chars = 0;  // character count of the description
  std::string content;  // mark-up between the p tags, without endofpara
  std::vector<Line> lines;
  bool emptyLines = false;  // a run of empty lines, the end of paragraph once a line
  int page = 0, column = 0;
  std::u32string text() const;  // all lines joined
};

struct Column {
  int number = 0;
  bool fullheight = false;
  std::vector<Paragraph> paragraphs;
};

struct Page {
  int id = 0;
  bool hasClass = false;
  std::string cls;          // class attribute value
  std::string head;         // running head mark-up
  int prev = 0, next = 0;   // click targets
  std::string foot;         // page number text
  bool ruleAfter = false;   // "<hr>" follows
  bool literal = false;     // a title page written literally, not closed as a page
  std::vector<Column> columns;
};

struct Book {
  std::vector<Page> pages;
  std::vector<std::string> errors;  // mark-up that could not be read
  std::vector<const Paragraph*> paragraphs() const;
  int rubyCount = 0;                // "<ruby>" elements in the body
};

// `endofpara` is the mark-up that ends every paragraph (the settings' one).
Book readBook(std::string_view pages, std::string_view endofpara = "&nbsp;<br>");

// What a reader sees of a manuscript line: brace groups by their base, the
// dashes of no-break runs joined up.
std::u32string visibleText(std::u32string_view line);
// The dashes that a no-break run joins up (U+2014, U+2015) as U+2500.
std::u32string joinedDashes(std::u32string text);

// The width a ruby group takes on a line: its base's, or its reading's (half
// a character's width each, rounded up to the half position) when wider.
double readingWidth(std::u32string_view reading);

// Checks the book against the manuscript lines that were set (after notation
// conversion, without title lines): every line's text appears, in order, as
// one paragraph (possibly in fragments across columns and pages), an empty
// line as an empty paragraph, a line of a run of them, or not at all; no
// page begins with an empty line; then the line and kinsoku rules hold on
// every line, and no justified line ends short where squeezing its marks
// would have held the next line's head. Returns the faults found.
// `lineRules` false checks only the text and the page structure (for
// settings so small that a character can be wider than a line).
// `shortLines` says that lines may be shorter than the layout's (the indents,
// raises and line lengths of Aozora annotations, which the book does not
// show on every line): a latin run may fill a shorter line's limit and a
// ruby group be widened only to the room its line leaves. `plainLines` says
// that the lines are already what a reader sees (TypesetBook::setText), not
// text in the book's notation.
std::vector<std::string> checkBook(const Book& book, const Layout& layout, std::u32string_view convertedText,
                                   bool lineRules = true, bool shortLines = false, bool plainLines = false);

// Faults of the pages as mark-up, whatever they show: an element not closed,
// closed out of order or split by another tag, bytes that are not UTF-8, a
// comment that is a placeholder of the line filling (any but the blank
// page's), a noncharacter U+FDD0..U+FDEF (the reader's marks) that reached
// the page. (An "&" of the text reaches the page escaped.)
std::vector<std::string> checkMarkup(std::string_view pages);

// Every ruby reading stands over a base: no group of an empty base with a
// reading.
std::vector<std::string> checkRubyBases(const Book& book);

// The ruby groups of the book in order, the parts of a group cut by a line
// end joined: its base and its reading.
std::vector<std::pair<std::u32string, std::u32string>> rubyGroups(const Book& book);

// What a reader sees of the whole book, page after page, readings left out
// and the dashes of no-break runs joined up (as `visibleText` does).
std::u32string bookText(const Book& book);

// Each index entry jumps to a page that shows its heading: the page
// `page<N>` holds a paragraph of class hL (L the level its prefix gives)
// whose text begins the entry's title.
std::vector<std::string> checkIndex(const Book& book, const std::vector<IndexEntry>& index);

}  // namespace typesetter::testing

#endif  // TESTS_TYPESETTER_BOOK_READER_H_
