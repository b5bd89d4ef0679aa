#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

#include "tests/typesetter/book_reader.h"
#include "typesetter/engine.h"
#include "typesetter/notation.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {

namespace {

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

}  // namespace

std::vector<std::string> fuzzCheck(std::string_view input) {
  if (input.empty()) return {};
  const Settings settings = layoutFor(static_cast<uint8_t>(input[0]));
  const Layout layout(settings);
  const std::u32string text = decodeUtf8(input.substr(1));
  const std::u32string converted = convertNotation(text, settings);
  const EngineResult r = typesetDocument(layout, converted, U"題", U"著者");
  const Book book = readBook(r.pages, settings.endofpara);
  // The line rules need lines wide enough to hold a unit and what follows
  // (headings shrink the capacity further).
  const bool lineRules = settings.cpl >= 6 && !(settings.publishmode && settings.cpl < 42);
  std::vector<std::string> faults = checkBook(book, layout, converted, lineRules);
  if (!faults.empty())
    faults.insert(faults.begin(), "layout " + std::to_string(static_cast<uint8_t>(input[0])));
  return faults;
}

}  // namespace typesetter::testing
