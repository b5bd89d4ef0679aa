// A manuscript set the whole way (Aozora reader, notation, engine) and its
// book read back and checked: the check that the fuzz target, the random-mix
// test and the table of small cases share.
#ifndef TESTS_TYPESETTER_MANUSCRIPT_CHECK_H_
#define TESTS_TYPESETTER_MANUSCRIPT_CHECK_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/typesetter/book_reader.h"
#include "typesetter/manuscript.h"
#include "typesetter/settings.h"

namespace typesetter::testing {

// One of the layouts the checks run under, chosen by a byte: publish and
// spread modes, the start page, one or two columns, and lines of 42, 6, 2 or
// 1 positions.
Settings layoutFor(uint8_t choice);

// Whether lines are wide enough for the line rules to hold: a unit and what
// follows must fit (headings shrink the capacity further).
bool lineRulesHold(const Settings& settings);

struct CheckedManuscript {
  TypesetBook set;
  Book book;
  // A stop of the run (an exception), then checkMarkup, checkRubyBases,
  // checkBook against the text that was set, and checkIndex.
  std::vector<std::string> faults;
};

CheckedManuscript checkManuscript(const Layout& layout, std::u32string_view manuscript);

}  // namespace typesetter::testing

#endif  // TESTS_TYPESETTER_MANUSCRIPT_CHECK_H_
