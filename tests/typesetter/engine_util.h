// Helpers for the engine's tests: typeset a text and read the book back.
#ifndef TESTS_TYPESETTER_ENGINE_UTIL_H_
#define TESTS_TYPESETTER_ENGINE_UTIL_H_

#include <string>
#include <vector>

#include "tests/typesetter/book_reader.h"
#include "typesetter/engine.h"
#include "typesetter/utf8.h"

namespace typesetter::testing {

// Body text only: no title page, no headings; single pages keep the mark-up short.
inline Settings bodySettings() { return Settings{.publishmode = 0}; }

struct Typeset {
  Layout layout;
  EngineResult result;
  Book book;
  std::vector<std::string> faults;  // checkBook's findings

  // Every line of every paragraph, in order, as UTF-8.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const Paragraph* p : book.paragraphs())
      for (const Line& l : p->lines) out.push_back(toUtf8(l.text()));
    return out;
  }
  std::vector<const Paragraph*> paragraphs() const { return book.paragraphs(); }
};

inline Typeset typeset(std::u32string_view text, Settings settings = bodySettings(),
                       std::string doctitle = "Title", std::string author = "Author") {
  Typeset t{Layout(std::move(settings)), {}, {}, {}};
  t.result = typesetDocument(t.layout, text, decodeUtf8(doctitle), decodeUtf8(author));
  t.book = readBook(t.result.pages, t.layout.settings.endofpara);
  t.faults = checkBook(t.book, t.layout, text);
  return t;
}

inline std::u32string rep(std::u32string_view s, int n) {
  std::u32string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
inline std::string rep8(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace typesetter::testing

#endif  // TESTS_TYPESETTER_ENGINE_UTIL_H_
