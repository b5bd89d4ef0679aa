// The line filler's state and what it is given: the rules a paragraph's lines
// follow (data, so that a caller may pass a shorter line or other classes),
// and the state of the paragraph being filled, which only the line filler
// changes.
#ifndef TYPESETTER_LINEFILL_STATE_H_
#define TYPESETTER_LINEFILL_STATE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "typesetter/charclass.h"

namespace typesetter {

// What the lines of one paragraph are filled against.
struct LineRules {
  const CharClasses& classes;
  double capacity = 0;         // full-width positions on a line
  // The line length the style sheet gives the justified box of a line of this
  // paragraph's class; a line of another capacity carries its own.
  double styledCapacity = 0;
  size_t latinRunLimit = 0;    // letters a latin run holds at most
  size_t noBreakRunLimit = 0;  // characters a no-break run holds at most
};

// What the line filling knows of each thing set on the current line: where
// it starts in the fragment's mark-up and how far the line had got before it.
// A line break can only go before an item; the items of the line are what
// the kinsoku rules look back over.
struct LineItem {
  enum Kind : uint8_t {
    kChar,   // one placed character
    kSpan,   // a latin or no-break run (written as a span when it ends)
    kOpen,   // the "<ruby>" of the ruby group being set
    kGroup,  // a finished ruby group, from its "<ruby>" to its "</ruby>"
  };
  size_t off = 0;         // byte offset in the fragment's mark-up
  double pos = 0;         // positions used on the line before the item
  long long chars = 0;    // characters counted in the fragment before the item
  Kind kind = kChar;
  bool noStart = false;   // may not begin a line (hanging and no-start characters)
  bool noEnd = false;     // may not end a line
  bool empty = false;     // a ruby group with an empty base
  bool hanging = false;   // a character that may hang beyond the line's end
};

// Latin letters (not counted as characters) and no-break characters
// (counted) are collected into runs that a line break does not part.
enum class RunKind { kLatin, kNoBreak };

// A latin run or a no-break run being collected. At most one is
// pending: a character of the other kind ends it first.
struct PendingRun {
  bool active = false;
  RunKind kind = RunKind::kLatin;
  std::string text;       // UTF-8
  size_t count = 0;       // characters collected
  unsigned segment = 0;   // body text, ruby base or ruby text it belongs to
  size_t off = 0;         // the run's place in the fragment's mark-up
  size_t item = 0;        // its line item (or the finished ruby group holding it)
};

// Where a line's characters go: body text, a ruby group's base, its reading.
enum class RubyState { kBody, kBase, kReading };

// The paragraph being filled. A paragraph that runs past the last line of a
// column goes on in the next column or page as a new fragment.
struct ParagraphFill {
  std::string markup;          // mark-up (UTF-8) of the fragment being filled
  std::string classAttribute;  // "" or ` class="hN"` for a heading
  double linePos = 0;          // positions used on the current line
  // Where the current line's justified box begins in `markup`: after the
  // line break and the blank head of an indented line.
  size_t lineBoxStart = 0;
  long long chars = 0;         // characters counted in the fragment
  int firstLine = 1;           // the fragment's first line in its column

  RubyState ruby = RubyState::kBody;
  std::vector<LineItem> items;  // the things set on the current line
  // Index in `items` of the open ruby group's kOpen item; -1 when no group is
  // open or when the open group began on an earlier line.
  long groupIdx = -1;
  unsigned segment = 0;  // advanced at every "{", "|" and "}" of a ruby group
  // The open group's base characters and its reading's width (each reading
  // character half the width it would take on the line).
  size_t baseChars = 0;
  double readingWidth = 0;
  PendingRun run;

  // An indented paragraph: the position where its current line's text
  // begins, counted from the head of the wrapped lines (the first line's
  // indent over theirs, which may be negative; 0 on wrapped lines), and the
  // blank mark-up that begins each wrapped line, before its box.
  double lineTextFrom = 0;
  std::string wrapHead;

  // The reader's spans (aozora.h): the unit being collected (縦中横, small
  // characters), and the side line drawn beside each character set.
  bool inUnit = false;
  uint8_t unitKind = 0;
  std::u32string unitText;
  int sideLine = -1;  // span kind, or -1
};

}  // namespace typesetter

#endif  // TYPESETTER_LINEFILL_STATE_H_
