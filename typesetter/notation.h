// Inline notation: ruby and emphasis written in the manuscript's several
// forms become the one brace form {base|reading} that line filling reads.
#ifndef TYPESETTER_NOTATION_H_
#define TYPESETTER_NOTATION_H_

#include <string>
#include <string_view>

#include "typesetter/settings.h"

namespace typesetter {

// True for a code point whose Unicode Script property is Han.
bool isHan(char32_t c);

// Rewrites, in this order and within lines: 《《text》》 emphasis, brace
// groups whose reading is only emphasis marks (one group per base character),
// ruby after a pipe "｜base《reading》", and ruby after a run of Han
// characters "漢字《かんじ》".
std::u32string convertNotation(std::u32string_view text, const Settings& settings);

}  // namespace typesetter

#endif  // TYPESETTER_NOTATION_H_
