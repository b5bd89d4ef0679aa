#include "typesetter/filetitle.h"

namespace typesetter {

FileTitle titleFromPath(std::u32string_view filepath) {
  FileTitle t;
  // Only a separator with a character on each side divides folder and name,
  // so "dir/" and "/name" stay whole.
  std::u32string_view filename = filepath;
  for (size_t i = filepath.size() >= 2 ? filepath.size() - 2 : 0; i >= 1 && i + 1 < filepath.size(); --i) {
    if (filepath[i] == U'/' || filepath[i] == U'\\') {
      filename = filepath.substr(i + 1);
      break;
    }
  }
  t.filename = filename;

  std::u32string_view title = filename;
  const size_t dot = title.find_last_of(U".?");
  if (dot != std::u32string_view::npos && dot > 0) title = title.substr(0, dot);

  const auto trimFront = [](std::u32string_view s) {
    while (!s.empty() && s.front() == U' ') s.remove_prefix(1);
    return s;
  };
  const auto trimBack = [](std::u32string_view s) {
    while (!s.empty() && s.back() == U' ') s.remove_suffix(1);
    return s;
  };
  // Author first: "[author]title", the shortest author before a "]" that has
  // something after it.
  if (!title.empty() && title.front() == U'[') {
    for (size_t close = 2; close + 1 < title.size(); ++close) {
      if (title[close] == U']') {
        t.author = title.substr(1, close - 1);
        t.doctitle = trimFront(title.substr(close + 1));
        return t;
      }
    }
  }
  // Author last: "title [author]", the last "[" after the first character that
  // leaves an author before the final "]".
  if (title.size() >= 3 && title.back() == U']') {
    for (size_t open = title.size() - 3; open >= 1; --open) {
      if (title[open] == U'[') {
        t.author = title.substr(open + 1, title.size() - open - 2);
        t.doctitle = trimBack(title.substr(0, open));
        return t;
      }
    }
  }
  t.doctitle = title;
  return t;
}

}  // namespace typesetter
