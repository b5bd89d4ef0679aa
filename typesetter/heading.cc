#include "typesetter/heading.h"

#include "typesetter/charclass.h"

namespace typesetter {

int parseHeading(std::u32string_view line, std::u32string_view* text) {
  size_t marks = 0;
  while (marks < line.size() && marks < 6 && line[marks] == U'#') ++marks;
  for (; marks >= 1; --marks) {
    size_t k = marks;
    while (k < line.size() && isBlank(line[k])) ++k;
    if (k < line.size()) {
      *text = line.substr(k);
      return static_cast<int>(marks);
    }
    // Only blanks after the marks: the last blank is the text.
    if (line.size() > marks) {
      *text = line.substr(line.size() - 1);
      return static_cast<int>(marks);
    }
  }
  return 0;
}

}  // namespace typesetter
