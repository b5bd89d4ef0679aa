#include "typesetter/measure.h"

#include <algorithm>

#include "typesetter/linefill.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

// Adds `c` (already measured, width `w`) to the pending run of its kind,
// starting the run if none is pending.
void collect(Context& x, char32_t c, bool latin, double w, bool counted) {
  PendingRun& r = x.run;
  if (!r.active) {
    r.active = true;
    r.latin = latin;
    r.text.clear();
    r.count = 0;
    r.segment = x.segment;
    r.off = x.tmptext.size();
    r.item = x.items.size();
    LineItem item;
    item.off = r.off;
    item.pos = x.tmpcnt - w;
    item.chars = x.charcnt - (counted ? 1 : 0);
    item.kind = LineItem::kSpan;
    item.noStart = x.classes.noStart(c);
    x.items.push_back(item);
  }
  // A line of dashes joins up: the three dashes are written as U+2500.
  if (!latin && (c == U'\u2014' || c == U'\u2015')) c = U'\u2500';
  appendUtf8(r.text, c);
  ++r.count;
  x.items[r.item].noEnd = x.classes.noEnd(c);
}

}  // namespace

bool checkChar(Context& x, char32_t c) {
  x.cc.clear();
  x.ccPlace = false;
  const double w = charWidth(c);
  // Run limits: cpl x 2 latin letters, cpl no-break characters, a full line
  // each. A heading's line is shorter; its runs are limited to its line.
  const double line = std::min<double>(x.settings.cpl, x.capacity);
  const size_t latinLimit = line > 0 ? static_cast<size_t>(line * 2) : 0;
  const size_t nobreakLimit = line > 0 ? static_cast<size_t>(line) : 0;
  bool place = true;
  x.tmpcnt += w;
  x.measuring = w;
  if (isLatinLetter(c)) {
    if (x.run.active && (!x.run.latin || x.run.segment != x.segment)) checkCharsub(x);
    collect(x, c, true, w, false);
    if (x.run.count < latinLimit) {
      x.measuring = 0;
      return false;
    }
    place = false;  // the run is full: it is flushed below
    x.measuring = 0;
  }
  ++x.charcnt;
  if (place && (x.classes.get(c) & kKinsokuD)) {
    if (x.run.active && (x.run.latin || x.run.segment != x.segment)) checkCharsub(x);
    collect(x, c, false, w, true);
    if (x.run.count < nobreakLimit) {
      x.measuring = 0;
      return false;
    }
    place = false;
    x.measuring = 0;
  }
  checkCharsub(x);
  x.measuring = 0;
  if (place) {
    x.ccPlace = true;
    x.ccCode = c;
    if (c == U'<')
      x.cc = "&lt;";
    else if (c == U'>')
      x.cc = "&gt;";
    else
      appendUtf8(x.cc, c);
  }
  return true;
}

void checkCharsub(Context& x) {
  if (!x.run.active) return;
  PendingRun r = std::move(x.run);
  x.run = PendingRun{};
  std::string span = r.latin ? "<span class=\"latin\">" : "<span class=\"nobreak\">";
  span += r.text;
  span += "</span>";
  if (x.tmpcnt > x.capacity) {
    // The run does not fit: it goes to the next line, or its whole ruby
    // group does when it stands in a group's base (and the group fits on a
    // line). `measuring` is the width of the character that ended the run,
    // already in `tmpcnt`; it may still break off after the run.
    const double tail = x.measuring;
    if (auto bp = findBreak(x, groupLimit(x, r.item, tail), 0, false, true, tail)) {
      const Shift shift = breakLine(x, *bp, false);
      r.off += shift.delta;
      r.item -= shift.idxFrom;
    }
  }
  x.tmptext.insert(r.off, span);
  for (size_t k = r.item + 1; k < x.items.size(); ++k) x.items[k].off += span.size();
}

}  // namespace typesetter
