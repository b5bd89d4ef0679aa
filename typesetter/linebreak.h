// Where a line may break under the kinsoku rules, and the break itself.
#ifndef TYPESETTER_LINEBREAK_H_
#define TYPESETTER_LINEBREAK_H_

#include <optional>

#include "typesetter/linefill_state.h"
#include "typesetter/pages.h"

namespace typesetter {

// A place where the current line can be broken: before line item `idx`
// (`idx` == items.size() is the end of the fragment's mark-up).
struct BreakPoint {
  size_t idx = 0;
  size_t off = 0;         // byte offset in the fragment's mark-up
  double pos = 0;         // positions used on the line before it
  long long chars = 0;    // characters counted before it
};

// How a line break moved what stood after the break point: every mark-up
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
size_t groupLimit(const ParagraphFill& p, const LineRules& rules, size_t limit, double tailWidth);

// What the search for a break is told besides the limit.
struct BreakSearch {
  // The character to place, when the limit is the end: its width (already
  // in the line's positions) and whether it may not begin a line.
  double endWidth = 0;
  bool endNoStart = false;
  // Without a clean place, accept one that only breaks the rule of ending a
  // line, or else the limit itself.
  bool fallback = false;
  // What may still be broken off or hang at the end of what moves.
  double tailWidth = 0;
};

// The last place at or before item `limit` where the line may break: not at
// the line's start, not before something that may not begin a line (whose
// unit then moves along), not after something that may not end a line, and
// not inside a ruby group (unless the group began the line). What moves must
// fit on the new line, less the tail. Without such a place, `fallback` gives a
// place that only breaks the rule of ending a line, or else `limit` itself if
// it is not the line's start.
std::optional<BreakPoint> findBreak(const ParagraphFill& p, const LineRules& rules, size_t limit,
                                    const BreakSearch& search);

enum class LineEnd { kLineFeed, kNoLineFeed };

// Breaks the line before `bp`: "<br>" (and a line feed with kLineFeed) on
// lines before the column's last; on the last line, the fragment is cut at
// `bp` and added to the column, the column or page is broken, and what
// followed `bp` begins the new fragment. The line's positions become the
// width of what moved.
Shift breakLine(ParagraphFill& p, Pages& pages, const BreakPoint& bp, LineEnd lineEnd);

}  // namespace typesetter

#endif  // TYPESETTER_LINEBREAK_H_
