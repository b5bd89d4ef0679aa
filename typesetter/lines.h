// A text cut into its lines.
#ifndef TYPESETTER_LINES_H_
#define TYPESETTER_LINES_H_

#include <string_view>
#include <vector>

namespace typesetter {

// The lines of `text`, cut at every line feed (the line feeds dropped): a
// text of n line feeds has n + 1 lines, the last one empty after a final
// line feed.
std::vector<std::u32string_view> splitLines(std::u32string_view text);

}  // namespace typesetter

#endif  // TYPESETTER_LINES_H_
