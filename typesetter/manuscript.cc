#include "typesetter/manuscript.h"

namespace typesetter {

namespace {

// The inlines in the book's brace form, without spans and the foot.
void appendBraced(std::u32string& out, const std::vector<Inline>& inlines) {
  for (const Inline& in : inlines) {
    switch (in.kind) {
      case Inline::Kind::kText:
        out += in.text;
        break;
      case Inline::Kind::kRuby:
      case Inline::Kind::kEmphasis:
        out += U'{';
        appendBraced(out, in.children);
        out += U'|';
        out += in.text;
        out += U'}';
        break;
      case Inline::Kind::kSpan:
        appendBraced(out, in.children);
        break;
      case Inline::Kind::kFoot:
        break;
    }
  }
}

}  // namespace

std::u32string setTextOf(const Document& document, const Settings& settings) {
  std::u32string out;
  bool first = true;
  for (const auto* part : {&document.body, &document.colophon}) {
    for (const Paragraph& p : *part) {
      if (part == &document.body && settings.publishmode && p.level == 1) continue;
      if (!first) out += U'\n';
      first = false;
      if (part == &document.body && settings.publishmode && p.level > 1) {
        out.append(static_cast<size_t>(p.level), U'#');
        out += U' ';
      }
      appendBraced(out, p.inlines);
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
