// Character measure, latin and no-break runs, and their flush.
#ifndef TYPESETTER_MEASURE_H_
#define TYPESETTER_MEASURE_H_

#include "typesetter/linefill_state.h"
#include "typesetter/pages.h"

namespace typesetter {

// Measures `c` (adding its width to the line's positions and, unless it is a
// latin letter, counting it) and either holds it in a run or ends the pending
// run. Returns true when `c` is still to be placed on the line. The character
// that fills a run to its limit is collected and leaves nothing to place.
//
// One run is pending at most: a latin letter ends a pending no-break run, a
// no-break character ends a pending latin run, and a run never continues
// across a ruby group's "{", "|" or "}" (so text order and ruby bases stay
// as written).
bool measureChar(ParagraphFill& p, const LineRules& rules, Pages& pages, char32_t c);

// Flushes the pending run into the fragment's mark-up as a span at the run's
// place. When the line has run past its capacity, the run (with whatever must
// go along with it by the kinsoku rules, or its whole ruby group) moves to the
// next line, or to the next column or page on the last line. `tailWidth` is
// the width of a character measured after the run, already in the line's
// positions; it may still break off after the run.
void flushRun(ParagraphFill& p, const LineRules& rules, Pages& pages, double tailWidth = 0);

}  // namespace typesetter

#endif  // TYPESETTER_MEASURE_H_
