/*
 * Splits fuzz input into a layout byte and a UTF-8 manuscript, then returns the manuscript check's
 * faults, headed by the layout number.
 */
#include "tests/fuzz/fuzz_check.h"

#include <cstdint>

#include "tests/typesetter/manuscript_check.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {

std::vector<std::string> fuzzCheck(std::string_view input) {
  // With no byte to choose a layout, empty input reports no faults.
  if (input.empty()) return {};
  const Layout layout(layoutFor(static_cast<uint8_t>(input[0])));
  std::vector<std::string> faults = checkManuscript(layout, decodeUtf8(input.substr(1))).faults;
  if (!faults.empty())
    faults.insert(faults.begin(), "layout " + std::to_string(static_cast<uint8_t>(input[0])));
  return faults;
}

}  // namespace typesetter::testing
