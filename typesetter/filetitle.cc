#include "typesetter/filetitle.h"

namespace typesetter {

bool splitAuthor(std::u32string_view text, AuthorBracket bracket, std::u32string_view* title,
                 std::u32string_view* author) {
  constexpr size_t npos = std::u32string_view::npos;
  // Author first: the shortest author before a "]" that has something after it.
  if (!text.empty() && text.front() == U'[') {
    const size_t close = text.find(U']', 2);
    if (close != npos && close + 1 < text.size()) {
      *author = text.substr(1, close - 1);
      std::u32string_view rest = text.substr(close + 1);
      while (!rest.empty() && rest.front() == U' ') rest.remove_prefix(1);
      *title = rest;
      return true;
    }
  }
  // Author last: a "[" after the first character that leaves an author
  // before the final "]".
  if (text.size() >= 3 && text.back() == U']') {
    const std::u32string_view candidates = text.substr(1, text.size() - 3);
    const size_t at = bracket == AuthorBracket::kFirst ? candidates.find(U'[') : candidates.rfind(U'[');
    if (at != npos) {
      const size_t open = at + 1;
      *author = text.substr(open + 1, text.size() - open - 2);
      std::u32string_view head = text.substr(0, open);
      while (!head.empty() && head.back() == U' ') head.remove_suffix(1);
      *title = head;
      return true;
    }
  }
  return false;
}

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

  std::u32string_view author;
  splitAuthor(title, AuthorBracket::kLast, &title, &author);
  t.doctitle = title;
  t.author = author;
  return t;
}

}  // namespace typesetter
