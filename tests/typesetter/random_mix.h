// Random manuscripts that mix what writers use: text of every class, ruby in
// each of its forms, emphasis, headings, and every annotation the Aozora
// reader knows (targets, ranges nested and overlapping, blocks, breaks,
// indents, the foot), with what a reader must find in the book made of them.
#ifndef TESTS_TYPESETTER_RANDOM_MIX_H_
#define TESTS_TYPESETTER_RANDOM_MIX_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace typesetter::testing {

struct Mix {
  std::u32string manuscript;
  // What the book shows, page after page: annotations gone, ruby by its
  // base, headings by their text (after their "#" marks in a book that is
  // not set for print), the dashes of no-break runs joined up.
  std::u32string text;
  // The ruby groups written in the manuscript, {base, reading}, in order
  // (not the emphasis groups, whose readings are marks).
  std::vector<std::pair<std::u32string, std::u32string>> rubies;
};

// The manuscript that `seed` makes, for a book set for print or not.
Mix randomMix(uint64_t seed, bool publish);

// A reading made of emphasis marks (of any kind of dots).
bool isEmphasisReading(std::u32string_view reading);

}  // namespace typesetter::testing

#endif  // TESTS_TYPESETTER_RANDOM_MIX_H_
