// Inline notation: ruby and emphasis written in the manuscript's several
// forms become the one brace form {base|reading} that line filling reads.
#ifndef TYPESETTER_NOTATION_H_
#define TYPESETTER_NOTATION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "typesetter/document.h"
#include "typesetter/settings.h"

namespace typesetter {

// True for a code point whose Unicode Script property is Han.
bool isHan(char32_t c);

// Rewrites, in this order and within lines: 《《text》》 emphasis, brace
// groups whose reading is only emphasis marks (one group per base character),
// ruby after a pipe "｜base《reading》", and ruby after a run of Han
// characters "漢字《かんじ》".
std::u32string convertNotation(std::u32string_view text, const Settings& settings);

// One line of text in the book's own notation, read into inlines.
struct NotationLine {
  // Text runs (consecutive characters in one node) and groups: kEmphasis for
  // a group whose base is one character and whose reading is one character
  // of settings.emphcanuse, kRuby for any other. A group's `children` is one
  // text node with its base, which "{|reading}" leaves empty; its `text` is
  // the reading.
  std::vector<Inline> inlines;
  // Only with a source map: for each character a reader sees (those of the
  // text runs and of the bases, in order) its offset in the line, and the
  // index in `inlines` of the group whose base holds it, or -1. A character
  // the notation itself writes (a brace, a bar or a mark of 《《text》》 or of
  // an emphasis group, seen only when a written brace group takes it in)
  // has the offset of the notation that stands for it.
  std::vector<uint32_t> offsets;
  std::vector<int32_t> groups;
  // Only with a source map: for each group (by its index in `inlines`) the
  // offset in the line after the notation that closes it; 0 for text runs.
  std::vector<uint32_t> groupEnds;
};

// Reads the line (no line feed) as convertNotation rewrites it and line
// filling then reads the braces: written back with a group as
// "{base|reading}", the inlines are convertNotation(line).
NotationLine readNotation(std::u32string_view line, const Settings& settings, bool sourceMap = false);

}  // namespace typesetter

#endif  // TYPESETTER_NOTATION_H_
