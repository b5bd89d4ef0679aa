// Page, column and paragraph mark-up, and the break sequences that the
// document structure and the line filling build on them.
#ifndef TYPESETTER_MARKUP_H_
#define TYPESETTER_MARKUP_H_

#include <string>
#include <string_view>

#include "typesetter/context.h"

namespace typesetter {

// The line description: "3〜5行目(計3行)" or "7行目".
std::string setTmplinefrom(int from, int to);

// The class attribute of a page (empty in single-page mode).
std::string setClassforspread(const Settings& s, int page, std::string_view ownclass);

// The running head: doctitle + "&nbsp;" on odd pages, "&nbsp;" + sectitle on
// even pages, in spread mode; empty in single-page mode. Both titles are
// taken from the context, already escaped.
std::string setHashiratext(const Context& x, int page);

// "<hr>\n" after a left page other than page 0, in spread mode.
std::string setHrforspread(const Settings& s, int page);

// True when `page` is a left page in spread mode.
bool isLeftPage(const Settings& s, int page);

// Previous and next page targets of the running head and the page number.
int previousPage(const Settings& s, int page);
int nextPage(const Settings& s, int page);

// Closes the paragraph buffer: flushes the pending run (which may itself
// break the paragraph at a column end) and returns the p element. Resets
// nothing.
std::string setParagraph(Context& x);

// Closes a column: returns its div and resets the paragraph and column
// buffers and the line counters. `option` "h2" makes it full height.
std::string setColumn(Context& x, int number, const std::string& content,
                      std::string_view option = {});

// Closes a page: returns its section and resets the paragraph, column and page
// buffers and the counters (not `pagecnt`). `option` "h2" or "blank".
std::string setSection(Context& x, int page, const std::string& content,
                       std::string_view option = {});

// Break sequences.
void closeFragment(Context& x);      // setParagraph into the column, count its characters
void pageBreak(Context& x);          // close the column and the page
void columnOrPageBreak(Context& x);  // a column break while the page has room, else a page break

}  // namespace typesetter

#endif  // TYPESETTER_MARKUP_H_
