// Manuscripts in the notation of the Aozora Bunko text files: the header, the
// colophon and the ［＃…］ annotations, read into the document model.
//
// Each manuscript line is one paragraph. Its text, with the annotations
// taken out and gaiji set, is read in the book's own notation (ruby in its
// forms, "#" heading lines in publishing mode) into an inline tree; the
// annotations then apply to ranges of the characters a reader sees: a
// heading annotation makes the paragraph a heading (大見出し a chapter, 中見出し
// a section, 小見出し an item; the 同行 and 窓 forms set like their level),
// emphasis dots make each character an emphasis of the kind's mark, spans
// (upright text, small characters, side lines) enclose their range, and
// 地付き within a line puts a foot before what it sends to the foot. A range
// that would cut a ruby group or cross another span, dots on a ruby base, or
// upright or small characters over a ruby group are left out and listed; a
// foot inside a ruby group goes before the group. What applies to the
// paragraph as a whole (breaks before it, indents, the foot, a shorter
// line) is its line layout.
//
// A manuscript without annotations and without the header comes back as the
// book's own notation reads it: the same lines, default layouts, no colophon.
#ifndef TYPESETTER_AOZORA_H_
#define TYPESETTER_AOZORA_H_

#include <string>
#include <string_view>
#include <vector>

#include "typesetter/document.h"
#include "typesetter/settings.h"

namespace typesetter {

// An annotation that the reader did not carry out; it is left out of the text.
struct LeftOutNote {
  std::u32string annotation;  // as written, "［＃…］" (or "※［＃…］" for a gaiji set as 〓)
  int line = 0;               // 1-based line of the manuscript
};

struct AozoraBook {
  // From the header, when the manuscript begins with one; empty otherwise.
  bool hasHeader = false;
  std::u32string title, subtitle, author, translator;
  // The body (the lines after the header up to the colophon, after a title
  // paragraph naming the header's title and author) and the colophon (from
  // the line that begins "底本：" to the end).
  Document document;
  std::vector<LeftOutNote> leftOut;  // in manuscript order
};

// Reads a decoded manuscript (lines ended by U+000A). The header is
// recognised only at the very start: one to six lines (title, subtitles,
// author, translator) before a rule of hyphens, the explanation of the signs,
// and a second rule; the colophon only in a manuscript with such a header.
// Headings are made in publishing mode only.
AozoraBook readAozora(std::u32string_view manuscript, const Settings& settings);

// The title line ("# title [author]") that sets the header's title and
// author on the title page; the subtitle follows the title after a blank (a
// line of its own on the title page), the translator the author. Empty
// without a title.
std::u32string titleLine(const AozoraBook& book);

// The lines of the completion report that list what was left out: a count
// and the first `most` annotations with their line numbers. Empty when
// nothing was.
std::string leftOutReport(const std::vector<LeftOutNote>& leftOut, size_t most = 5);

}  // namespace typesetter

#endif  // TYPESETTER_AOZORA_H_
