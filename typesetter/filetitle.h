// The file name of a manuscript, and the provisional work title and author
// read from it: "[作者] 作品.txt" and "作品 [作者].txt" name both.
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

}  // namespace typesetter

#endif  // TYPESETTER_FILETITLE_H_
