// The whole path of a manuscript's text to the pages of its book: the Aozora
// notation read first, the book's own notation, the engine. The run and the
// checks that go over the whole path (fuzz target, property tests) call this.
#ifndef TYPESETTER_MANUSCRIPT_H_
#define TYPESETTER_MANUSCRIPT_H_

#include <string>
#include <string_view>
#include <vector>

#include "typesetter/aozora.h"
#include "typesetter/engine.h"
#include "typesetter/settings.h"

namespace typesetter {

struct TypesetBook {
  EngineResult book;
  std::vector<LeftOutNote> leftOut;  // annotations the reader did not carry out
  // With `keepText`: the text of every paragraph as a reader sees it (ruby
  // and emphasis by their bases), one line each in the order of the book
  // (body, then colophon), headings and title lines after their "#" marks in
  // publishing mode: what a reader of the pages must find there, whole and
  // in order (title lines aside, which are not set).
  std::u32string setText;
};

// The text of a document's paragraphs as `TypesetBook::setText` gives it.
std::u32string setTextOf(const Document& document, const Settings& settings);

// Typesets a decoded manuscript (lines ended by U+000A). `doctitle` and
// `author` are the provisional ones (from the file name).
TypesetBook typesetManuscript(const Layout& layout, std::u32string manuscript, std::u32string_view doctitle,
                              std::u32string_view author, bool keepText = false);

}  // namespace typesetter

#endif  // TYPESETTER_MANUSCRIPT_H_
