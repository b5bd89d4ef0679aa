#include "typesetter/manuscript.h"

#include "typesetter/notation.h"

namespace typesetter {

TypesetBook typesetManuscript(const Layout& layout, std::u32string manuscript, std::u32string_view doctitle,
                              std::u32string_view author, bool keepText) {
  TypesetBook out;
  // Each step's input is let go as soon as the next holds the text, so that
  // later steps reuse its memory instead of touching fresh pages.
  AozoraText text;
  {
    AozoraBook aozora = readAozora(manuscript);
    manuscript = std::u32string();
    out.leftOut = std::move(aozora.leftOut);
    text = aozoraText(aozora);
  }
  std::u32string body = convertNotation(text.body, layout.settings);
  text.body = std::u32string();
  const std::u32string colophon = convertNotation(text.colophon, layout.settings);
  out.book = typesetDocument(layout, body, doctitle, author,
                             {.lines = text.layouts, .colophon = colophon, .colophonLines = text.colophonLayouts});
  if (keepText) out.setText = colophon.empty() ? std::move(body) : body + U"\n" + colophon;
  return out;
}

}  // namespace typesetter
