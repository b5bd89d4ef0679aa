// Character measure, latin and no-break runs, and their flush.
#ifndef TYPESETTER_MEASURE_H_
#define TYPESETTER_MEASURE_H_

#include "typesetter/context.h"

namespace typesetter {

// Measures `c` (advancing `tmpcnt` and `charcnt`) and either holds it in a
// run (returns false) or ends the pending run and returns true; then
// `x.ccPlace` tells whether there is a character to place, in `x.cc` (escaped
// mark-up) and `x.ccCode`. The character that fills a run to its limit is
// collected and leaves nothing to place.
//
// One run is pending at most: a latin letter ends a pending no-break run, a
// no-break character ends a pending latin run, and a run never continues
// across a ruby group's "{", "|" or "}" (so text order and ruby bases stay
// as written).
bool checkChar(Context& x, char32_t c);

// Flushes the pending run into the paragraph buffer as a span at the run's
// place. When the line has run past its capacity, the run (with whatever must
// go along with it by the kinsoku rules, or its whole ruby group) moves to the
// next line, or to the next column or page on the last line.
void checkCharsub(Context& x);

}  // namespace typesetter

#endif  // TYPESETTER_MEASURE_H_
