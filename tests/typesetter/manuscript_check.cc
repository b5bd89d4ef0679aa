#include "tests/typesetter/manuscript_check.h"

#include <algorithm>
#include <exception>

namespace typesetter::testing {

Settings layoutFor(uint8_t choice) {
  Settings s;
  s.publishmode = choice & 1;
  s.spreadmode = (choice >> 1) & 1;
  s.startpageisleft = (choice >> 2) & 1;
  s.column = 1 + ((choice >> 3) & 1);
  switch ((choice >> 4) & 3) {
    case 0: break;  // 42 x 17
    case 1: s.cpl = 6; s.lpp = 3; break;
    case 2: s.cpl = 2; s.lpp = 1; break;
    case 3: s.cpl = 1; s.lpp = 2; s.column = 3; break;
  }
  return s;
}

bool lineRulesHold(const Settings& settings) {
  return settings.cpl >= 6 && !(settings.publishmode && settings.cpl < 42);
}

namespace {

// Whether the reader gives any line an indent, a raise or a length of its own.
bool shortensLines(std::u32string_view manuscript, const Settings& settings) {
  const AozoraBook aozora = readAozora(manuscript, settings);
  const auto shortens = [](const typesetter::Paragraph& p) {
    const LineLayout& l = p.layout;
    return l.indent > 0 || l.wrapIndent > 0 || l.raise >= 0 || l.lineLength > 0;
  };
  const Document& d = aozora.document;
  return std::any_of(d.body.begin(), d.body.end(), shortens) ||
         std::any_of(d.colophon.begin(), d.colophon.end(), shortens);
}

}  // namespace

CheckedManuscript checkManuscript(const Layout& layout, std::u32string_view manuscript) {
  CheckedManuscript c;
  try {
    c.set = typesetManuscript(layout, std::u32string(manuscript), U"題", U"著者", /*keepText=*/true);
  } catch (const std::exception& e) {
    c.faults.push_back(std::string("the run stops: ") + e.what());
    return c;
  }
  const Settings& s = layout.settings;
  c.book = readBook(c.set.book.pages, s.endofpara);
  const auto add = [&](std::vector<std::string> more) {
    c.faults.insert(c.faults.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  add(checkMarkup(c.set.book.pages));
  add(checkRubyBases(c.book));
  // Indents and line lengths make a narrow layout's lines narrower still:
  // too narrow for the line rules, as narrow layouts are.
  const bool shortLines = shortensLines(manuscript, s);
  add(checkBook(c.book, layout, c.set.setText, lineRulesHold(s) && !(shortLines && s.cpl < 42), shortLines,
                /*plainLines=*/true));
  add(checkIndex(c.book, c.set.book.index));
  return c;
}

}  // namespace typesetter::testing
