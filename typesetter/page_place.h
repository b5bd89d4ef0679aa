// Where a page stands in the document buffer the engine writes.
#ifndef TYPESETTER_PAGE_PLACE_H_
#define TYPESETTER_PAGE_PLACE_H_

#include <cstddef>
#include <string>

namespace typesetter {

// A page's section in the document buffer, with what a reader of the buffer
// needs to empty the section and make it again: its number, the value of its
// class attribute, and whether the spread's rule follows it.
struct PagePlace {
  int number = 0;
  size_t begin = 0;         // its "<section"
  size_t contentBegin = 0;  // after its opening tag
  size_t contentEnd = 0;    // its "</section>"
  size_t end = 0;           // after the line feed and the rule that follow it
  std::string classes;      // "" in single-page mode
  bool rule = false;
};

}  // namespace typesetter

#endif  // TYPESETTER_PAGE_PLACE_H_
