// The typesetting engine: the converted manuscript in, the pages of the book out.
#ifndef TYPESETTER_ENGINE_H_
#define TYPESETTER_ENGINE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "typesetter/aozora.h"
#include "typesetter/settings.h"

namespace typesetter {

// One heading of levels 2 to 6 for the page index.
struct IndexEntry {
  std::string title;  // level prefix, a blank and the heading text (UTF-8, not escaped)
  int page = 0;       // the page the index entry jumps to
};

struct EngineResult {
  std::string pages;  // the document buffer: every page's mark-up (UTF-8)
  int pageCount = 0;        // number of the last page
  long long charCount = 0;  // total character count of all closed paragraph fragments
  std::vector<IndexEntry> index;
  std::string doctitle;  // work title and author, replaced by a title line when the
  std::string author;    // text opens with one (UTF-8, not escaped)
  std::string warnings;  // lines to append to the warning text (the title-count warning)
  bool spans = false;    // the pages use the mark-up of the reader's spans and indents
};

// What a manuscript says beyond its text (in Aozora notation): how each line
// is set, and a colophon.
struct BookLayout {
  std::span<const LineLayout> lines;  // line i of the text; lines beyond have the default
  std::u32string_view colophon;       // converted text, set on a page of its own at the end
  std::span<const LineLayout> colophonLines;
};

// Typesets `text`: code points after the notation conversion, every line ended
// by U+000A. `doctitle` and `author` are the provisional ones from the file
// name.
EngineResult typesetDocument(const Layout& layout, std::u32string_view text, std::u32string_view doctitle,
                             std::u32string_view author, const BookLayout& book = {});

}  // namespace typesetter

#endif  // TYPESETTER_ENGINE_H_
