/*
 * Reads a manuscript's Aozora notation, then typesets the document it yields, returning the book,
 * the annotations left out and, on request, the paragraphs' text.
 */
#include "typesetter/manuscript.h"

namespace typesetter {


std::u32string setTextOf(const Document& document, const Settings& settings) {
  std::u32string out;
  bool first = true;
  for (const auto* part : {&document.body, &document.colophon}) {
    for (const Paragraph& p : *part) {
      // Line feeds only separate paragraphs: three paragraphs give two, none after the last.
      if (!first) out += U'\n';
      first = false;
      if (settings.publishmode && p.level > 0) {
        // A paragraph of level 2 starts "## ".
        out.append(static_cast<size_t>(p.level), U'#');
        out += U' ';
      }
      out += plainText(p.inlines);
    }
  }
  return out;
}

TypesetBook typesetManuscript(const Layout& layout, std::u32string manuscript, std::u32string_view doctitle,
                              std::u32string_view author, bool keepText) {
  TypesetBook out;
  AozoraBook aozora = readAozora(manuscript, layout.settings);
  manuscript = std::u32string();
  out.leftOut = std::move(aozora.leftOut);
  out.book = typesetBook(layout, aozora.document, doctitle, author);
  if (keepText) out.setText = setTextOf(aozora.document, layout.settings);
  return out;
}

}  // namespace typesetter
