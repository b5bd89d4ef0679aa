/*
 * Splits a text at each line feed into views that point into `text`, so the text must outlive the
 * returned lines.
 */
#include "typesetter/lines.h"

namespace typesetter {

std::vector<std::u32string_view> splitLines(std::u32string_view text) {
  std::vector<std::u32string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(U'\n', start);
    // With no further line feed, the rest is the last line, empty when the text ends in one.
    if (end == std::u32string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace typesetter
