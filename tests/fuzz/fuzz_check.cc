#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

#include "tests/typesetter/book_reader.h"
#include "tests/typesetter/manuscript_check.h"
#include "typesetter/engine.h"
#include "typesetter/notation.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {

std::vector<std::string> fuzzCheck(std::string_view input) {
  if (input.empty()) return {};
  const Settings settings = layoutFor(static_cast<uint8_t>(input[0]));
  const Layout layout(settings);
  const std::u32string text = decodeUtf8(input.substr(1));
  const std::u32string converted = convertNotation(text, settings);
  const EngineResult r = typesetDocument(layout, converted, U"題", U"著者");
  const Book book = readBook(r.pages, settings.endofpara);
  std::vector<std::string> faults = checkBook(book, layout, converted, lineRulesHold(settings));
  if (!faults.empty())
    faults.insert(faults.begin(), "layout " + std::to_string(static_cast<uint8_t>(input[0])));
  return faults;
}

}  // namespace typesetter::testing
