#include "typesetter/measure.h"

#include "typesetter/linebreak.h"
#include "typesetter/spanmarkup.h"
#include "typesetter/utf8.h"

namespace typesetter {

namespace {

// Adds `c` (already measured, width `w`, and counted unless a latin letter)
// to the pending run of its kind, starting the run if none is pending.
void collect(ParagraphFill& p, const CharClasses& classes, char32_t c, RunKind kind, double w) {
  PendingRun& r = p.run;
  if (!r.active) {
    r.active = true;
    r.kind = kind;
    r.text.clear();
    r.count = 0;
    r.segment = p.segment;
    r.off = p.markup.size();
    r.item = p.items.size();
    LineItem item;
    item.off = r.off;
    item.pos = p.linePos - w;
    item.chars = p.chars - (kind == RunKind::kNoBreak ? 1 : 0);
    item.kind = LineItem::kSpan;
    item.noStart = classes.noStart(c);
    p.items.push_back(item);
  }
  // A line of dashes joins up: the three dashes are written as U+2500.
  if (kind == RunKind::kNoBreak && (c == U'\u2014' || c == U'\u2015')) c = U'\u2500';
  appendUtf8(r.text, c);
  ++r.count;
  p.items[r.item].noEnd = classes.noEnd(c);
}

}  // namespace

bool measureChar(ParagraphFill& p, const LineRules& rules, Pages& pages, char32_t c) {
  const double w = charWidth(c);
  p.linePos += w;
  if (isLatinLetter(c)) {
    if (p.run.active && (p.run.kind != RunKind::kLatin || p.run.segment != p.segment))
      flushRun(p, rules, pages, w);
    collect(p, rules.classes, c, RunKind::kLatin, w);
    if (p.run.count < rules.latinRunLimit) return false;
    // The run is full: the letter is counted, and the run flushed.
    ++p.chars;
    flushRun(p, rules, pages);
    return false;
  }
  ++p.chars;
  if (rules.classes.get(c) & kNoBreak) {
    if (p.run.active && (p.run.kind != RunKind::kNoBreak || p.run.segment != p.segment))
      flushRun(p, rules, pages, w);
    collect(p, rules.classes, c, RunKind::kNoBreak, w);
    if (p.run.count >= rules.noBreakRunLimit) flushRun(p, rules, pages);
    return false;
  }
  flushRun(p, rules, pages, w);
  return true;
}

void flushRun(ParagraphFill& p, const LineRules& rules, Pages& pages, double tailWidth) {
  if (!p.run.active) return;
  PendingRun r = std::move(p.run);
  p.run = PendingRun{};
  // Exactly two digits stand upright as one unit, in the room of their two
  // halves. A latin run holds letters (ASCII) and the marks that go with
  // them (not ASCII).
  size_t letters = 0, digits = 0;
  for (char byte : r.text) {
    if (static_cast<unsigned char>(byte) >= 0x80) continue;
    ++letters;
    if (byte >= '0' && byte <= '9') ++digits;
  }
  const bool upright = r.kind == RunKind::kLatin && letters == 2 && digits == 2;
  std::string span = r.kind == RunKind::kNoBreak ? "<span class=\"nobreak\">"
                     : upright                   ? "<span class=\"latin tcy\">"
                                                 : "<span class=\"latin\">";
  span += r.text;
  span += "</span>";
  // A run stands wholly inside or outside a side line: each span mark
  // flushes the run before it.
  if (p.sideLine >= 0) {
    span.insert(0, spanOpenTag(static_cast<SpanKind>(p.sideLine)));
    span += kSpanCloseTag;
  }
  if (p.linePos > rules.capacity) {
    // The run does not fit: it goes to the next line, or its whole ruby
    // group does when it stands in a group's base (and the group fits on a
    // line).
    const size_t limit = groupLimit(p, rules, r.item, tailWidth);
    if (auto bp = findBreak(p, rules, limit, {.fallback = true, .tailWidth = tailWidth})) {
      const Shift shift = breakLine(p, rules, pages, *bp, LineEnd::kNoLineFeed);
      r.off += shift.delta;
      r.item -= shift.idxFrom;
    }
  }
  p.markup.insert(r.off, span);
  for (size_t k = r.item + 1; k < p.items.size(); ++k) p.items[k].off += span.size();
}

}  // namespace typesetter
