// The file name of a manuscript, and the provisional work title and author
// read from it: "[作者] 作品.txt" and "作品 [作者].txt" name both. The title line
// of a manuscript names them the same way.
#ifndef TYPESETTER_FILETITLE_H_
#define TYPESETTER_FILETITLE_H_

#include <string>
#include <string_view>

namespace typesetter {

struct FileTitle {
  std::u32string filename;  // the last component of the path
  std::u32string doctitle;  // the file name less its extension and author
  std::u32string author;    // empty when the name gives none
};

FileTitle titleFromPath(std::u32string_view filepath);

// Which "[" opens the author of "title [author]" when several could: the
// first after the title's first character (a title line) or the last (a file
// name).
enum class AuthorBracket { kFirst, kLast };

// Splits "[author] title" (the shortest author followed by "]" and something
// more) or else "title [author]" (a non-empty author before the final "]").
// The U+0020 blanks between title and author are dropped. Returns false, and
// sets nothing, when neither form fits.
bool splitAuthor(std::u32string_view text, AuthorBracket bracket, std::u32string_view* title,
                 std::u32string_view* author);

}  // namespace typesetter

#endif  // TYPESETTER_FILETITLE_H_
