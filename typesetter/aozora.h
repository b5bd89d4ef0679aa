// Manuscripts in the notation of the Aozora Bunko text files: the header, the
// colophon and the ［＃…］ annotations, read into the notation that the
// typesetter already reads plus what the line filling must do beyond it.
//
// What that notation can say is written in it: a heading annotation
// makes its line a "#" heading line ("##" chapter for 大見出し, "###" section
// for 中見出し, "####" item for 小見出し; the 同行 and 窓 forms set like their
// level), emphasis dots become one brace group per character, {字|mark}, with
// one mark per kind of dot (kept as written through the notation
// conversion, see `kOwnReading`), a gaiji becomes the character itself. What the
// manuscript writes in that notation itself (ruby with ｜《》, 《《》》, brace
// groups, "#" lines) stays as written, for the notation conversion that
// follows.
//
// What it cannot say comes in two forms:
//
//  - Per line, `LineLayout`: a break before the line, the indent of its first
//    and of its wrapped lines, alignment to the foot of the line, a shorter
//    line. One manuscript line stays one paragraph line, so these travel
//    beside the text, one per line of `AozoraBook::body`.
//
//  - Inside a line, span marks: noncharacter code points (U+FDD0 and on) that
//    open and close 縦中横, small characters above or below, and side lines,
//    and one that sends the rest of the line to its foot. Marks rather than
//    offsets, because the notation conversion rewrites the line after this
//    reader and every offset into it would move; a mark stays where it stood
//    and reaches the line filling in order with the characters it encloses.
//    Noncharacters are Unicode's code points for a program's internal use and
//    never stand for text, so a manuscript that holds one loses nothing: it
//    becomes U+FFFD here, and the marks in the result are only this reader's.
//    Spans nest properly; one never cuts a ruby group (it encloses whole
//    groups or none).
//
// A manuscript without annotations and without the header comes back as it
// was: the same lines, default layouts, no colophon.
#ifndef TYPESETTER_AOZORA_H_
#define TYPESETTER_AOZORA_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "typesetter/document.h"

namespace typesetter {

struct AozoraLine {
  std::u32string text;  // the typesetter's notation with span marks, no line feed
  LineLayout layout;
  int sourceLine = 0;   // 1-based line of the manuscript it came from
};

// An annotation that the reader did not carry out; it is left out of the text.
struct LeftOutNote {
  std::u32string annotation;  // as written, "［＃…］" (or "※［＃…］" for a gaiji set as 〓)
  int line = 0;               // 1-based line of the manuscript
};

struct AozoraBook {
  // From the header, when the manuscript begins with one; empty otherwise.
  bool hasHeader = false;
  std::u32string title, subtitle, author, translator;
  std::vector<AozoraLine> body;      // the lines after the header, up to the colophon
  std::vector<AozoraLine> colophon;  // from the line that begins "底本：" to the end
  std::vector<LeftOutNote> leftOut;  // in manuscript order
};

// Reads a decoded manuscript (lines ended by U+000A, before the notation
// conversion). The header is recognised only at the very start: one to six
// lines (title, subtitles, author, translator) before a rule of hyphens, the
// explanation of the signs, and a second rule; the colophon only in a
// manuscript with such a header.
AozoraBook readAozora(std::u32string_view manuscript);

// The lines' texts joined by line feeds: the text to convert and typeset,
// whose line i is `lines[i]`; after `firstLine` and a line feed when it is
// not empty.
std::u32string joinLines(const std::vector<AozoraLine>& lines, std::u32string_view firstLine = {});

// The title line ("# title [author]") that sets the header's
// title and author on the title page; the subtitle follows the title after a
// blank (a line of its own on the title page), the translator the author.
// Empty without a title.
std::u32string titleLine(const AozoraBook& book);

// Span marks.
inline constexpr char32_t kSpanMarkFirst = 0xFDD0;  // opens kind 0; kind k opens at +2k, closes at +2k+1
inline constexpr char32_t kFootMark = 0xFDE0;       // what follows is set at the foot of the line
// Begins the reading of a brace group whose reading stays as written: the
// dots of a kind, which the notation conversion would otherwise make the
// book's one emphasis mark. It shows nothing.
inline constexpr char32_t kOwnReading = 0xFDE1;

constexpr char32_t spanOpen(SpanKind kind) { return kSpanMarkFirst + 2 * static_cast<char32_t>(kind); }
constexpr char32_t spanClose(SpanKind kind) { return spanOpen(kind) + 1; }
// A span mark or the foot mark.
constexpr bool isLayoutMark(char32_t c) { return c >= kSpanMarkFirst && c <= kFootMark; }
// Any mark of this reader: they take no room and count nothing.
constexpr bool isReaderMark(char32_t c) { return c >= kSpanMarkFirst && c <= kOwnReading; }

// The text without its marks: for what leaves the body (index, running heads).
std::u32string withoutMarks(std::u32string_view text);

// What the run sets from a manuscript: the reader's result in the form the
// engine takes.
struct AozoraText {
  std::u32string body;               // title line (when there is a header) and body lines
  std::vector<LineLayout> layouts;   // one per line of `body`
  std::u32string colophon;           // lines of the colophon, empty without one
  std::vector<LineLayout> colophonLayouts;
};
AozoraText aozoraText(const AozoraBook& book);

// The lines of the completion report that list what was left out: a count
// and the first `most` annotations with their line numbers. Empty when
// nothing was.
std::string leftOutReport(const std::vector<LeftOutNote>& leftOut, size_t most = 5);

}  // namespace typesetter

#endif  // TYPESETTER_AOZORA_H_
