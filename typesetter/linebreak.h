// The line breaker: a paragraph's boxes in, where its lines break out. It
// knows the kinsoku rules (what may not begin or end a line, what hangs, what
// moves along), latin and no-break runs, ruby groups and their widening, and
// knows nothing of mark-up or pages.
#ifndef TYPESETTER_LINEBREAK_H_
#define TYPESETTER_LINEBREAK_H_

#include <cstddef>
#include <vector>

#include "typesetter/boxes.h"
#include "typesetter/charclass.h"

namespace typesetter {

// What the lines of one paragraph are filled against.
struct LineRules {
  const CharClasses& classes;
  double capacity = 0;         // full-width positions on a line
  double firstLineFrom = 0;    // where the first line's text begins, over the others (its indent
                               // less theirs; may be negative)
  size_t latinRunLimit = 0;    // letters a latin run holds at most
  size_t noBreakRunLimit = 0;  // characters a no-break run holds at most
};

// Latin letters (not counted as characters) and no-break characters
// (counted) are collected into runs that a line break does not part.
enum class RunKind : uint8_t { kLatin, kNoBreak };

// A run of boxes [first, end): its characters and the marks that go with them.
struct Run {
  size_t first = 0, end = 0;
  RunKind kind = RunKind::kLatin;
};

// One line of the paragraph.
struct BrokenLine {
  size_t first = 0;          // its first box
  long long chars = 0;       // characters counted in the paragraph before it
  bool continuesGroup = false;  // it goes on with a ruby group cut at the end of the line before
  // Only for a line that is not the paragraph's last: where the justified box
  // of the line ends (before a character that hangs beyond the line's end;
  // else the next line's first box), whether it ends inside a ruby group, and
  // whether a line feed follows its break in the mark-up.
  size_t boxEnd = 0;
  bool endsInGroup = false;
  bool lineFeed = true;
};

// A ruby group whose reading is wider than its base: the width it takes
// and the gap its base characters are spread by (0 when the reading's
// overhang covers all it lacks), and the positions its reading overhangs
// the characters before and after it.
struct Widening {
  size_t box = 0;  // the group's kGroupOpen box
  double width = 0, gap = 0;
  double before = 0, after = 0;
};

// Marks after which a full-width space that a line break puts at the head
// of the next line is dropped (！ and ？ and their like): the space only
// parts the mark from the sentence after it.
bool spaceDroppedAfter(char32_t c);

// Whether a reading may overhang `c`, standing before its group (kana, the
// prolonged sound mark, opening brackets, a full-width space) or after it (kana, the prolonged
// sound mark, closing brackets, commas and full stops), by up to half an em;
// never a kanji.
bool readingMayOverhang(char32_t c, bool before);

// Half an em of a full-width punctuation mark's own space dropped, or a
// full-width space dropped whole: where two marks meet (」「 and 」。 take
// one and a half ems), where an opening bracket begins a wrapped line (it
// stands flush with the head, half an em wide), a full-width space that a
// line break puts at a wrapped line's head right after ！ or ？, and the
// marks a line squeezes to make room (pushing in).
struct Squeeze {
  enum Kind : uint8_t {
    kStart,  // the half before the glyph (opening brackets)
    kEnd,    // the half after it (closing brackets, commas, full stops)
    kDrop,   // the whole character (a full-width space)
    kMiddle, // a quarter on either side of the glyph (middle dots, colons)
  };
  size_t box = 0;
  Kind kind = kStart;

  double width() const { return kind == kDrop ? 1 : 0.5; }
};

struct BrokenParagraph {
  std::vector<BrokenLine> lines;      // at least one; lines[0].first == 0
  std::vector<Run> runs;              // in order
  std::vector<Widening> widenings;    // in order
  std::vector<size_t> uprightPairs;   // the first box of each pair of "!" and "?" set upright
  std::vector<Squeeze> squeezes;      // in box order
  double lastLinePos = 0;             // positions used on the last line (from the wrapped lines' head)
  long long chars = 0;                // characters counted in the paragraph
};

// What the breaker knows of each thing set on the current line: its box and
// how far the line had got before it. A line break can only go before an
// item; the items of the line are what the kinsoku rules look back over.
struct LineItem {
  enum Kind : uint8_t {
    kChar,   // one placed character or unit
    kSpan,   // a latin or no-break run
    kOpen,   // the ruby group being set
    kGroup,  // a finished ruby group
  };
  size_t box = 0;
  double pos = 0;        // positions used on the line before the item
  long long chars = 0;   // characters counted in the paragraph before the item
  Kind kind = kChar;
  bool noStart = false;  // may not begin a line (hanging and no-start characters)
  bool noEnd = false;    // may not end a line
  bool empty = false;    // a ruby group with an empty base
  bool hanging = false;  // a character that may hang beyond the line's end
  // Indices in BrokenParagraph::squeezes, or -1: the squeeze that sets it
  // half an em narrower for the mark before it (a line break between the two
  // gives the half back), and its own half squeezed so that a line holds
  // what may not begin the next (given back when it moves to the next line).
  int pairSqueeze = -1;
  int fillSqueeze = -1;
  bool halfUsed = false;  // the half em of space of its glyph is squeezed
  int widening = -1;      // a ruby group's index in BrokenParagraph::widenings, or -1
};

// The memory a breaker uses, kept from one paragraph to the next.
struct BreakBuffers {
  BrokenParagraph result;
  std::vector<LineItem> items;
  // Each widening's base, reading (rounded) and base characters.
  struct GroupWidth {
    double base = 0, reading = 0;
    size_t chars = 0;
    bool mayOverhang = false;  // a reading shorter than a line
  };
  std::vector<GroupWidth> groupWidths;
};

// Breaks `paragraph` into lines under `rules`: greedily, each line as full as
// the kinsoku rules let it be. The result lives in `buffers` until the next call.
const BrokenParagraph& breakParagraph(const FlatParagraph& paragraph, const LineRules& rules,
                                      BreakBuffers& buffers);
BrokenParagraph breakParagraph(const FlatParagraph& paragraph, const LineRules& rules);

}  // namespace typesetter

#endif  // TYPESETTER_LINEBREAK_H_
