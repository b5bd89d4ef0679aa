// Line filling with the ruby state machine and the kinsoku rules.
#ifndef TYPESETTER_LINEFILL_H_
#define TYPESETTER_LINEFILL_H_

#include <optional>
#include <string_view>

#include "typesetter/context.h"

namespace typesetter {

// A place where the current line can be broken: before line item `idx`
// (`idx` == items.size() is the end of the paragraph buffer).
struct BreakPoint {
  size_t idx = 0;
  size_t off = 0;         // byte offset in the paragraph buffer
  double pos = 0;         // positions used on the line before it
  long long chars = 0;    // `charcnt` before it
};

// How a line break moved what stood after the break point: every buffer
// offset >= the break point's moved by `delta`, every item index >= `idxFrom`
// went down by `idxFrom`.
struct Shift {
  size_t idxFrom = 0;
  long long delta = 0;
};

// Where the look-back for a break starts for what ends before item `limit`:
// inside the open ruby group, when the group does not begin its line and
// (less `tailWidth`, which may still break off after it) fits on a line, it
// starts before the group, so that the group moves whole. A group too long
// for a line breaks inside, as one that begins its line does.
size_t groupLimit(const Context& x, size_t limit, double tailWidth);

// The last place at or before item `limit` where the line may break: not at
// the line's start, not before something that may not begin a line (whose
// unit then moves along), not after something that may not end a line, and
// not inside a ruby group (unless the group began the line). `endWidth` and
// `ccNoStart` describe the character to place when `limit` is the end.
// What moves must fit on the new line, less `tailWidth` at the end (which
// may still be broken off or hang there). Without such a place, `fallback`
// gives a place that only breaks the rule of ending a line, or else `limit`
// itself if it is not the line's start.
std::optional<BreakPoint> findBreak(const Context& x, size_t limit, double endWidth,
                                    bool ccNoStart, bool fallback, double tailWidth);

// Breaks the line before `bp`: "<br>" (and a line feed when `lineFeed`) on
// lines before the column's last; on the last line, the fragment is cut at
// `bp`, closed, the column or page is broken, and what followed `bp` begins
// the new fragment. `tmpcnt` becomes the width of what moved.
Shift breakLine(Context& x, const BreakPoint& bp, bool lineFeed);

// Resets the line-filling state for a new paragraph (the document structure sets the
// counters).
void beginParagraphLine(Context& x);

// Sets the characters of one paragraph line (the character step of each).
void setLine(Context& x, std::u32string_view line);

}  // namespace typesetter

#endif  // TYPESETTER_LINEFILL_H_
