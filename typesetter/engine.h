// The typesetting engine: the document model in, the pages of the book out.
// Each paragraph is flattened into boxes (boxes.h), broken into lines
// (linebreak.h), written as mark-up (markup.h) and set in columns and pages
// (pages.h).
#ifndef TYPESETTER_ENGINE_H_
#define TYPESETTER_ENGINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "typesetter/document.h"
#include "typesetter/page_place.h"
#include "typesetter/settings.h"

namespace typesetter {

// One heading of levels 2 to 6 for the page index.
struct IndexEntry {
  std::string title;  // level prefix, a blank and the heading text (UTF-8, not escaped)
  int page = 0;       // the page that shows the heading
};

struct EngineResult {
  std::string pages;  // the document buffer: every page's mark-up (UTF-8)
  std::vector<PagePlace> places;  // where each page stands in it
  int pageCount = 0;        // number of the last page
  long long charCount = 0;  // total character count of all closed paragraph fragments
  std::vector<IndexEntry> index;
  std::string doctitle;  // work title and author, replaced by those of the
  std::string author;    // manuscript when it names them (UTF-8, not escaped)
  std::string warnings;  // lines to append to the warning text (the title-count warning)
  bool spans = false;    // the pages use the mark-up of spans and blank room
};

// Typesets `document`. `doctitle` and `author` are the provisional ones from
// the file name.
EngineResult typesetBook(const Layout& layout, const Document& document, std::u32string_view doctitle,
                         std::u32string_view author);

// Typesets a text in the book's own notation (every line a paragraph, "#"
// lines headings in publishing mode).
EngineResult typesetDocument(const Layout& layout, std::u32string_view text, std::u32string_view doctitle,
                             std::u32string_view author);

}  // namespace typesetter

#endif  // TYPESETTER_ENGINE_H_
